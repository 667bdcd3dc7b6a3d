// Paints the program's 48 x 48 icons and writes them as PNG files into the folder
// given on the command line. Run by hand when an icon changes; the PNGs are kept in
// the source tree.
// With --app SIZE FILE it paints only the application icon, SIZE x SIZE pixels, into
// FILE: the build makes the desktop theme's icon sizes this way.
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <functional>

namespace {

constexpr int kSize = 48;
constexpr int kAppIcon = 128;  // the application's icon among those below

void Disc(QPainter& p, QColor top, QColor bottom) {
  QLinearGradient g(0, 4, 0, 44);
  g.setColorAt(0, top);
  g.setColorAt(1, bottom);
  p.setPen(QPen(bottom.darker(140), 1.5));
  p.setBrush(g);
  p.drawEllipse(QRectF(4, 4, 40, 40));
}

void Glyph(QPainter& p, const QString& text, int px) {
  QFont f("DejaVu Sans");
  f.setBold(true);
  f.setPixelSize(px);
  p.setFont(f);
  p.setPen(Qt::white);
  p.drawText(QRectF(4, 4, 40, 40), Qt::AlignCenter, text);
}

void Bar(QPainter& p, QRectF r) {
  p.setPen(Qt::NoPen);
  p.setBrush(Qt::white);
  p.drawRoundedRect(r, 2, 2);
}

void FilmStrip(QPainter& p, QRectF r) {
  p.setPen(QPen(QColor(40, 40, 48), 1.5));
  p.setBrush(QColor(60, 64, 78));
  p.drawRoundedRect(r, 3, 3);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(230, 230, 230));
  for (double x = r.left() + 3; x < r.right() - 3; x += 7) {
    p.drawRect(QRectF(x, r.top() + 2, 4, 3));
    p.drawRect(QRectF(x, r.bottom() - 5, 4, 3));
  }
  p.setBrush(QColor(120, 180, 240));
  p.drawRect(QRectF(r.left() + 3, r.top() + 7, r.width() - 6, r.height() - 14));
}

void Arrow(QPainter& p, QPointF from, QPointF to, QColor c, double w) {
  p.setPen(QPen(c, w, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(from, to);
  QLineF l(to, from);
  QLineF a = l, b = l;
  a.setLength(w * 2.2);
  b.setLength(w * 2.2);
  a.setAngle(l.angle() + 35);
  b.setAngle(l.angle() - 35);
  p.drawLine(a);
  p.drawLine(b);
}

const std::pair<int, std::function<void(QPainter&)>> kIcons[] = {
    {128, [](QPainter& p) {  // the application: a film strip turning into a new one
       FilmStrip(p, QRectF(2, 6, 30, 24));
       FilmStrip(p, QRectF(16, 20, 30, 24));
       Arrow(p, QPointF(8, 40), QPointF(14, 34), QColor(255, 140, 0), 3);
     }},
    {151, [](QPainter& p) { Disc(p, QColor(90, 160, 250), QColor(20, 80, 190)); Glyph(p, "i", 28); }},
    {152, [](QPainter& p) {
       Disc(p, QColor(110, 210, 100), QColor(30, 130, 40));
       Bar(p, QRectF(13, 21, 22, 6));
       Bar(p, QRectF(21, 13, 6, 22));
     }},
    {153, [](QPainter& p) {
       Disc(p, QColor(255, 190, 80), QColor(220, 110, 0));
       Arrow(p, QPointF(13, 19), QPointF(35, 19), Qt::white, 3.5);
       Arrow(p, QPointF(35, 30), QPointF(13, 30), Qt::white, 3.5);
     }},
    {154, [](QPainter& p) {
       Disc(p, QColor(250, 110, 100), QColor(180, 20, 20));
       p.translate(24, 24);
       p.rotate(45);
       Bar(p, QRectF(-11, -3, 22, 6));
       Bar(p, QRectF(-3, -11, 6, 22));
     }},
    {155, [](QPainter& p) {  // a door with an arrow leaving it
       p.setPen(QPen(QColor(90, 60, 30), 1.5));
       p.setBrush(QColor(190, 140, 80));
       p.drawRect(QRectF(8, 5, 22, 38));
       p.setBrush(QColor(240, 220, 120));
       p.drawEllipse(QRectF(24, 23, 3, 3));
       Arrow(p, QPointF(22, 24), QPointF(44, 24), QColor(200, 30, 30), 4);
     }},
    {157, [](QPainter& p) { Disc(p, QColor(180, 130, 240), QColor(100, 40, 170)); Glyph(p, "?", 28); }},
    {159, [](QPainter& p) {  // the Convert button: film strip and a play mark
       FilmStrip(p, QRectF(2, 8, 44, 32));
       QPolygonF play({QPointF(18, 15), QPointF(34, 24), QPointF(18, 33)});
       p.setPen(QPen(QColor(20, 100, 20), 1.5));
       p.setBrush(QColor(90, 220, 90));
       p.drawPolygon(play);
     }},
};

// Paints one icon at size x size pixels; the painters draw on a 48 x 48 canvas.
QImage PaintIcon(const std::function<void(QPainter&)>& paint, int size) {
  QImage image(size, size, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.scale(size / double(kSize), size / double(kSize));
  paint(p);
  p.end();
  return image;
}

}  // namespace

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  if (argc == 4 && QString::fromLocal8Bit(argv[1]) == QStringLiteral("--app")) {
    bool ok = false;
    const int size = QString::fromLocal8Bit(argv[2]).toInt(&ok);
    if (!ok || size < 1) return 2;
    for (const auto& [id, paint] : kIcons)
      if (id == kAppIcon) return PaintIcon(paint, size).save(QString::fromLocal8Bit(argv[3])) ? 0 : 1;
    return 1;
  }
  const QDir out(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("."));
  for (const auto& [id, paint] : kIcons) {
    if (!PaintIcon(paint, kSize).save(out.filePath(QString::number(id) + ".png"))) return 1;
  }
  return 0;
}
