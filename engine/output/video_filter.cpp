/*
 * Settles how a file's pictures must change, writes that as the text of a libavfilter chain and
 * runs the pictures through it. MakePicturePlan decides once per file from the stream's parameters
 * and side data; Describe adds what only a decoded picture tells, when Prepare builds a graph.
 * SetPlan comes first, then Prepare before a Push, then Pull until it has nothing more to give.
 * Before a graph is replaced it has to be ended with a null Push and pulled empty, because the
 * pictures it still holds go with it. m_graph is the state the calls share: while it is null,
 * nothing touches the source and sink pointers.
 */
#include "engine/output/video_filter.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" {
#include <libavutil/display.h>
#include <libavutil/mastering_display_metadata.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

namespace tovanta {

namespace {

// The sign of one 16.16 entry of the display matrix: -1, 0 or 1.
int SignOf(int32_t v) { return std::abs(v) < (1 << 15) ? 0 : (v > 0 ? 1 : -1); }

// Rounds to the nearest even number and never below 2, so a very flat or narrow picture still gets
// a size the scaler accepts: 607.5 gives 608, 0.4 gives 2.
int Even(double v) { return std::max(2, 2 * static_cast<int>(std::lround(v / 2.0))); }

// Null does double duty: MakePicturePlan takes it as "no usable matrix stated" and guesses one,
// and Describe leaves the scaler's matrix option out.
const char* MatrixName(AVColorSpace m) {
  switch (m) {
    case AVCOL_SPC_BT709: return "bt709";
    case AVCOL_SPC_BT470BG: return "bt470";
    case AVCOL_SPC_SMPTE170M: return "smpte170m";
    case AVCOL_SPC_SMPTE240M: return "smpte240m";
    case AVCOL_SPC_FCC: return "fcc";
    case AVCOL_SPC_BT2020_NCL:
    case AVCOL_SPC_BT2020_CL: return "bt2020";
    default: return nullptr;
  }
}

// The number an enum field of the stream's parameters holds. Demuxers and decoders copy
// a file's colour and field numbers into those fields unchecked, so they may hold a value
// no enumerator has; reading them as the enum would then be undefined.
template <class Enum>
int RawNumber(const Enum& field) {
  // The copy below reads exactly one int, so an enum of another size has to stop the build.
  static_assert(sizeof(Enum) == sizeof(int));
  int v;
  std::memcpy(&v, &field, sizeof v);
  return v;
}

// The stated colour and field description of a stream, each value one the library
// names, else "unspecified".
struct StatedDescription {
  AVFieldOrder fieldOrder = AV_FIELD_UNKNOWN;
  AVColorPrimaries primaries = AVCOL_PRI_UNSPECIFIED;
  AVColorTransferCharacteristic transfer = AVCOL_TRC_UNSPECIFIED;
  AVColorSpace matrix = AVCOL_SPC_UNSPECIFIED;
  AVColorRange range = AVCOL_RANGE_UNSPECIFIED;
};

// Each number is range-checked as an int before it is cast, and the library's name lookup then
// rejects gaps inside the range. A field that fails keeps its "unspecified" default, so later code
// may switch on these values freely. The reserved entries do have names and pass; MakePicturePlan
// sorts them out.
StatedDescription StatedDescriptionOf(const AVCodecParameters* par) {
  StatedDescription d;
  if (const int v = RawNumber(par->field_order); v >= AV_FIELD_UNKNOWN && v <= AV_FIELD_BT)
    d.fieldOrder = static_cast<AVFieldOrder>(v);
  if (const int v = RawNumber(par->color_primaries); v >= 0 && v < AVCOL_PRI_NB &&
                                                      av_color_primaries_name(static_cast<AVColorPrimaries>(v)))
    d.primaries = static_cast<AVColorPrimaries>(v);
  if (const int v = RawNumber(par->color_trc);
      v >= 0 && v < AVCOL_TRC_NB && av_color_transfer_name(static_cast<AVColorTransferCharacteristic>(v)))
    d.transfer = static_cast<AVColorTransferCharacteristic>(v);
  if (const int v = RawNumber(par->color_space); v >= 0 && v < AVCOL_SPC_NB &&
                                                  av_color_space_name(static_cast<AVColorSpace>(v)))
    d.matrix = static_cast<AVColorSpace>(v);
  if (const int v = RawNumber(par->color_range); v >= 0 && v < AVCOL_RANGE_NB)
    d.range = static_cast<AVColorRange>(v);
  return d;
}

bool IsFullRangeFormat(AVPixelFormat f) {
  return f == AV_PIX_FMT_YUVJ420P || f == AV_PIX_FMT_YUVJ422P || f == AV_PIX_FMT_YUVJ444P ||
         f == AV_PIX_FMT_YUVJ440P || f == AV_PIX_FMT_YUVJ411P;
}

// The descriptor is null for a format number the library does not know, which counts as not RGB.
bool IsRgbFormat(AVPixelFormat f) {
  const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(f);
  return d && (d->flags & AV_PIX_FMT_FLAG_RGB);
}

// Null means that no filter is needed, and Describe then adds nothing to the chain.
const char* TurnFilters(Turn turn) {
  switch (turn) {
    case Turn::kNone: return nullptr;
    case Turn::kMirror: return "hflip";
    case Turn::kFlip: return "vflip";
    case Turn::kHalfTurn: return "hflip,vflip";
    case Turn::kClockwise: return "transpose=dir=clock";
    case Turn::kCounterClockwise: return "transpose=dir=cclock";
    case Turn::kTranspose: return "transpose=dir=cclock_flip";
    case Turn::kAntiTranspose: return "transpose=dir=clock_flip";
  }
  return nullptr;
}

}  // namespace

// Only the signs count, with entries under a half taken as 0, so scaling in the matrix and slight
// rounding do not matter. For a = 0, b = 1, c = -1, d = 0 the position becomes (-y, x), a
// clockwise quarter turn. At 45 degrees all four entries are about 0.7, neither pair is zero, and
// the picture is left as it is.
Turn TurnOfMatrix(const int32_t* m) {
  // Display position (x', y') = (x * m[0] + y * m[3], x * m[1] + y * m[4]) plus an offset.
  const int a = SignOf(m[0]), b = SignOf(m[1]), c = SignOf(m[3]), d = SignOf(m[4]);
  if (b == 0 && c == 0) {
    if (a > 0 && d > 0) return Turn::kNone;
    if (a < 0 && d > 0) return Turn::kMirror;
    if (a > 0 && d < 0) return Turn::kFlip;
    if (a < 0 && d < 0) return Turn::kHalfTurn;
  }
  if (a == 0 && d == 0) {
    if (c < 0 && b > 0) return Turn::kClockwise;         // the top row becomes the right column
    if (c > 0 && b < 0) return Turn::kCounterClockwise;  // the top row becomes the left column
    if (c > 0 && b > 0) return Turn::kTranspose;
    if (c < 0 && b < 0) return Turn::kAntiTranspose;
  }
  return Turn::kNone;
}

Turn TurnOf(const AVStream* stream) {
  size_t size = 0;
  const uint8_t* data = av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, &size);
  // Nine entries of four bytes: side data shorter than 36 bytes would be read past its end.
  if (!data || size < 9 * sizeof(int32_t)) return Turn::kNone;
  return TurnOfMatrix(reinterpret_cast<const int32_t*>(data));
}

bool SwapsSides(Turn turn) {
  return turn == Turn::kClockwise || turn == Turn::kCounterClockwise || turn == Turn::kTranspose ||
         turn == Turn::kAntiTranspose;
}

// Scales one side away from the frame's size and keeps the other. A 4:3 picture in a 1920x1080
// frame is narrower than the frame: fit scales it to 1440x1080 and pads with x = 240, fill scales
// it to 1920x1440 and crops with y = 180. A display size that is zero or negative has no shape to
// keep and is stretched.
Placement PlacePicture(double displayWidth, double displayHeight, int outWidth, int outHeight, PictureShape shape) {
  Placement p;
  p.scaledWidth = outWidth;
  p.scaledHeight = outHeight;
  if (shape == PictureShape::kStretch || displayWidth <= 0 || displayHeight <= 0) return p;
  const double aspect = displayWidth / displayHeight;
  const bool wider = aspect > double(outWidth) / outHeight;
  // fit: the longer side fills the frame; fill: the shorter one does.
  if (wider == (shape == PictureShape::kFit)) {
    p.scaledHeight = Even(outWidth / aspect);
  } else {
    p.scaledWidth = Even(outHeight * aspect);
  }
  // A difference of a pixel or two is no shape worth bars or cropping.
  if (std::abs(p.scaledWidth - outWidth) <= 2) p.scaledWidth = outWidth;
  if (std::abs(p.scaledHeight - outHeight) <= 2) p.scaledHeight = outHeight;
  if (shape == PictureShape::kFit) {
    p.pad = p.scaledWidth < outWidth || p.scaledHeight < outHeight;
    // The division binds before the mask: half the spare width, then rounded down to even so that
    // subsampled chroma stays aligned. 478 spare pixels give 239, then 238.
    p.x = (outWidth - p.scaledWidth) / 2 & ~1;
    p.y = (outHeight - p.scaledHeight) / 2 & ~1;
  } else {
    p.crop = p.scaledWidth > outWidth || p.scaledHeight > outHeight;
    p.x = (p.scaledWidth - outWidth) / 2 & ~1;
    p.y = (p.scaledHeight - outHeight) / 2 & ~1;
  }
  return p;
}

// The order matters: toneMap is needed for the source's matrix, and the finished source
// description for the output's. The plan's thread count keeps its default here.
PicturePlan MakePicturePlan(const AVStream* in, int width, int height, AVPixelFormat format, PictureShape shape) {
  PicturePlan plan;
  const AVCodecParameters* par = in->codecpar;
  plan.width = width;
  plan.height = height;
  plan.format = format;
  plan.shape = shape;
  plan.turn = TurnOf(in);
  // May be 0/1 where the container states none; Describe then uses the picture's own ratio.
  plan.streamAspect = in->sample_aspect_ratio;
  const StatedDescription stated = StatedDescriptionOf(par);
  plan.interlaced = stated.fieldOrder == AV_FIELD_TT || stated.fieldOrder == AV_FIELD_BB ||
                    stated.fieldOrder == AV_FIELD_TB || stated.fieldOrder == AV_FIELD_BT;
  plan.toneMap = stated.transfer == AVCOL_TRC_SMPTE2084 || stated.transfer == AVCOL_TRC_ARIB_STD_B67;
  plan.hdrTransfer = stated.transfer;
  // The peak the tone map compresses to white: the stated content light level, else the
  // mastering display's, else 1000 cd/m2 (the usual for PQ, HLG's nominal peak).
  size_t size = 0;
  if (const auto* cll = reinterpret_cast<const AVContentLightMetadata*>(
          av_stream_get_side_data(in, AV_PKT_DATA_CONTENT_LIGHT_LEVEL, &size));
      cll && size >= sizeof(AVContentLightMetadata) && cll->MaxCLL > 0) {
    plan.peakNits = cll->MaxCLL;
  } else if (const auto* md = reinterpret_cast<const AVMasteringDisplayMetadata*>(
                 av_stream_get_side_data(in, AV_PKT_DATA_MASTERING_DISPLAY_METADATA, &size));
             md && size >= sizeof(AVMasteringDisplayMetadata) && md->has_luminance && md->max_luminance.num > 0) {
    plan.peakNits = av_q2d(md->max_luminance);
  }
  // Describe divides this by 100 for the tone map, so the bounds keep its peak between 1 and 100
  // whatever the file states.
  plan.peakNits = std::clamp(plan.peakNits, 100.0, 10000.0);

  // The source: what is stated, else what players assume (BT.709 from 720 lines up,
  // BT.601 below; limited range except for the full-range formats).
  ColourDescription& src = plan.source;
  const AVPixelFormat srcFormat = static_cast<AVPixelFormat>(par->format);
  // A stated matrix the scaler has no name for counts as unstated. Without one, 720 lines give
  // BT.709 and 576 lines SMPTE 170M.
  src.matrix = MatrixName(stated.matrix) ? stated.matrix
                                         : (par->height >= 720 ? AVCOL_SPC_BT709 : AVCOL_SPC_SMPTE170M);
  // Overrides the guess by height, since PQ and HLG pictures normally carry a BT.2020 matrix.
  if (plan.toneMap && !MatrixName(stated.matrix)) src.matrix = AVCOL_SPC_BT2020_NCL;
  src.range = stated.range != AVCOL_RANGE_UNSPECIFIED
                  ? stated.range
                  : (IsFullRangeFormat(srcFormat) || IsRgbFormat(srcFormat) ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG);
  src.primaries = stated.primaries;
  src.transfer = stated.transfer;

  // The output: BT.709 after tone mapping; otherwise the source's matrix (an RGB source
  // becomes BT.601 for SD and BT.709 for HD), with primaries and transfer stated.
  ColourDescription& out = plan.output;
  if (plan.toneMap) {
    out.matrix = AVCOL_SPC_BT709;
    out.primaries = AVCOL_PRI_BT709;
    out.transfer = AVCOL_TRC_BT709;
  } else {
    // For an RGB source the output's height decides, not the source's, because the matrix first
    // comes into being in the scaler.
    out.matrix = IsRgbFormat(srcFormat) ? (height >= 720 ? AVCOL_SPC_BT709 : AVCOL_SPC_SMPTE170M) : src.matrix;
    const bool hd = out.matrix == AVCOL_SPC_BT709;
    const bool uhd = out.matrix == AVCOL_SPC_BT2020_NCL || out.matrix == AVCOL_SPC_BT2020_CL;
    // The reserved values passed StatedDescriptionOf because they have names, but they describe
    // nothing, so they are replaced like an unstated one, by primaries that suit the matrix.
    out.primaries = src.primaries != AVCOL_PRI_UNSPECIFIED && src.primaries != AVCOL_PRI_RESERVED &&
                            src.primaries != AVCOL_PRI_RESERVED0
                        ? src.primaries
                        : (hd ? AVCOL_PRI_BT709 : uhd ? AVCOL_PRI_BT2020 : AVCOL_PRI_SMPTE170M);
    out.transfer = src.transfer != AVCOL_TRC_UNSPECIFIED && src.transfer != AVCOL_TRC_RESERVED &&
                           src.transfer != AVCOL_TRC_RESERVED0
                       ? src.transfer
                       : (hd ? AVCOL_TRC_BT709 : uhd ? AVCOL_TRC_BT2020_10 : AVCOL_TRC_SMPTE170M);
  }
  // The encoder's pixel format alone decides; a full-range source is brought to limited range by
  // the scaler.
  out.range = IsFullRangeFormat(format) ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG;
  return plan;
}

// The order of the filters carries meaning. Deinterlacing comes first, while the fields still lie
// on alternate rows, which turning or scaling would mix up. The turn comes before the scaling, so
// all sizes after it are those of the upright picture. Prepare must have set m_deinterlacing
// before this call.
std::string VideoFilter::Describe(const AVFrame* frame) const {
  const PicturePlan& p = m_plan;
  std::string chain;
  auto add = [&chain](const std::string& f) {
    if (!chain.empty()) chain += ',';
    chain += f;
  };
  // One picture out for each one in, and all are treated, even those not flagged, as the stream's
  // field order may be the only sign of interlacing.
  if (m_deinterlacing) add("bwdif=mode=send_frame:parity=auto:deint=all");
  const char* inMatrix = MatrixName(p.source.matrix);
  if (p.toneMap) {
    // To linear light, tone-mapped there, then to BT.709 in limited range.
    const char* tin = p.hdrTransfer == AVCOL_TRC_ARIB_STD_B67 ? "arib-std-b67" : "smpte2084";
    const char* rin = p.source.range == AVCOL_RANGE_JPEG ? "full" : "limited";
    const char* min = p.source.matrix == AVCOL_SPC_BT2020_CL ? "2020_cl" : "2020_ncl";
    // npl=100 makes 1.0 in linear light stand for 100 cd/m2, so the peak is given in that unit:
    // 1000 cd/m2 becomes 10. The float RGB format is there because the tone map works on linear
    // light above 1.0.
    add(std::string("zscale=tin=") + tin + ":min=" + min + ":pin=2020:rin=" + rin +
        ":t=linear:npl=100,format=gbrpf32le,zscale=p=709,tonemap=tonemap=hable:desat=0:peak=" +
        std::to_string(p.peakNits / 100.0) + ",zscale=t=709:m=709:r=limited,format=yuv420p");
    // The chain above ends in BT.709, so the scaler must be told that and no longer the source's
    // matrix.
    inMatrix = "bt709";
  }
  if (const char* turn = TurnFilters(p.turn)) add(turn);

  // The upright picture's true shape: frame size times the pixels' shape, sides swapped
  // for a quarter turn.
  AVRational sar = p.streamAspect.num > 0 && p.streamAspect.den > 0 ? p.streamAspect : frame->sample_aspect_ratio;
  if (sar.num <= 0 || sar.den <= 0) sar = AVRational{1, 1};
  // 720x576 with pixels of 64:45 has the shape 1024x576. A 1920x1080 picture with a quarter turn
  // becomes 1080x1920, and fits a 1920x1080 frame as 608x1080 at x = 656.
  double dw = frame->width * av_q2d(sar), dh = frame->height;
  if (SwapsSides(p.turn)) std::swap(dw, dh);
  const Placement place = PlacePicture(dw, dh, p.width, p.height, p.shape);

  std::string scale = "scale=w=" + std::to_string(place.scaledWidth) + ":h=" + std::to_string(place.scaledHeight) +
                      ":flags=bicubic:threads=" + std::to_string(p.threads);
  const char* outMatrix = MatrixName(p.output.matrix);
  // RGB pictures have no YCbCr matrix to name on the input side.
  if (inMatrix && !IsRgbFormat(static_cast<AVPixelFormat>(frame->format)))
    scale += std::string(":in_color_matrix=") + inMatrix;
  if (outMatrix) scale += std::string(":out_color_matrix=") + outMatrix;
  scale += p.output.range == AVCOL_RANGE_JPEG ? ":out_range=full" : ":out_range=limited";
  add(scale);
  if (place.pad)
    add("pad=w=" + std::to_string(p.width) + ":h=" + std::to_string(p.height) + ":x=" + std::to_string(place.x) +
        ":y=" + std::to_string(place.y) + ":color=black");
  if (place.crop)
    add("crop=w=" + std::to_string(p.width) + ":h=" + std::to_string(p.height) + ":x=" + std::to_string(place.x) +
        ":y=" + std::to_string(place.y) + ":exact=1");
  // The scaler adjusts the sample aspect to keep the display shape, but that shape is already in
  // the size chosen above, so the pixels are declared square.
  add("setsar=1");
  // The plan must hold a real pixel format by now: AV_PIX_FMT_NONE has no name, and a null cannot
  // be appended.
  add(std::string("format=pix_fmts=") + av_get_pix_fmt_name(p.format));
  return chain;
}

// Size and format alone are compared; a picture that differs only in its aspect or interlaced flag
// stays with the present graph.
bool VideoFilter::Matches(const AVFrame* frame) const {
  return m_graph && frame->width == m_inWidth && frame->height == m_inHeight && frame->format == m_inFormat;
}

void VideoFilter::Reset() {
  m_graph.reset();
  m_source = m_sink = nullptr;
}

// Builds the new graph in a local pointer and hands it to m_graph only once it is configured.
// After a failure there is thus no graph: Push refuses pictures, Pull reports the end, and the
// next Prepare tries again.
int VideoFilter::Prepare(const AVFrame* frame) {
  if (Matches(frame)) return 0;
  m_graph.reset();
  m_source = m_sink = nullptr;
  if (!m_in) m_in.reset(av_frame_alloc());
  FilterGraphPtr graph(avfilter_graph_alloc());
  if (!graph || !m_in) return AVERROR(ENOMEM);
  // The library's automatic thread count unless several files share the cores.
  graph->nb_threads = m_plan.threads;

  // Set before Describe, which reads it. Either the stream or this first picture can ask for
  // deinterlacing, and the choice then holds for the graph's life.
  m_deinterlacing = m_plan.interlaced || frame->interlaced_frame;
  AVRational sar = frame->sample_aspect_ratio;
  if (sar.num <= 0 || sar.den <= 0) sar = AVRational{1, 1};
  // The time base is the microsecond clock in which Push stamps the pictures.
  const std::string args = "video_size=" + std::to_string(frame->width) + "x" + std::to_string(frame->height) +
                           ":pix_fmt=" + std::to_string(frame->format) + ":time_base=1/1000000" +
                           ":pixel_aspect=" + std::to_string(sar.num) + "/" + std::to_string(sar.den);
  int ret = avfilter_graph_create_filter(&m_source, avfilter_get_by_name("buffer"), "in", args.c_str(), nullptr,
                                         graph.get());
  if (ret < 0) return ret;
  ret = avfilter_graph_create_filter(&m_sink, avfilter_get_by_name("buffersink"), "out", nullptr, nullptr,
                                     graph.get());
  if (ret < 0) return ret;

  m_description = Describe(frame);
  FilterInOutPtr outputs(avfilter_inout_alloc()), inputs(avfilter_inout_alloc());
  if (!outputs || !inputs) return AVERROR(ENOMEM);
  // The names are seen from outside the chain: the buffer source is the open output that feeds the
  // chain's start, and the sink the open input at its end. They are duplicated because freeing the
  // lists frees their names.
  outputs->name = av_strdup("in");
  outputs->filter_ctx = m_source;
  inputs->name = av_strdup("out");
  inputs->filter_ctx = m_sink;
  // The parser may free or replace both lists through the raw pointers, so ownership is given up
  // before the call and whatever remains is taken back after it.
  AVFilterInOut* outRaw = outputs.release();
  AVFilterInOut* inRaw = inputs.release();
  ret = avfilter_graph_parse_ptr(graph.get(), m_description.c_str(), &inRaw, &outRaw, nullptr);
  outputs.reset(outRaw);
  inputs.reset(inRaw);
  if (ret < 0) return ret;
  ret = avfilter_graph_config(graph.get(), nullptr);
  if (ret < 0) return ret;
  m_graph = std::move(graph);
  m_inWidth = frame->width;
  m_inHeight = frame->height;
  m_inFormat = frame->format;
  return 0;
}

int VideoFilter::Push(const AVFrame* frame, int64_t ptsMicroseconds) {
  // Ending a stream that never had a picture is no error, but a picture without a graph means
  // Prepare was not called or failed.
  if (!m_graph) return frame ? AVERROR(EINVAL) : 0;
  if (!frame) return av_buffersrc_add_frame_flags(m_source, nullptr, 0);
  // The second reference shares the pixels but has its own timestamp, so the caller's frame stays
  // unchanged.
  int ret = av_frame_ref(m_in.get(), frame);
  if (ret < 0) return ret;
  m_in->pts = ptsMicroseconds;
  ret = av_buffersrc_add_frame_flags(m_source, m_in.get(), 0);
  // The source takes over the reference only when it succeeds; this clears m_in after a failure
  // too, so the next av_frame_ref finds it empty.
  av_frame_unref(m_in.get());
  return ret;
}

// Without a graph it reports the end, so a loop that empties the filter stops at once. Times are
// rescaled only when a picture came with one: 80000 ticks on a clock of 1/2000000 become 40000
// microseconds.
int VideoFilter::Pull(AVFrame* out) {
  if (!m_graph) return AVERROR_EOF;
  const int ret = av_buffersink_get_frame(m_sink, out);
  // The graph hands pictures out on its own clock (a deinterlacer's ticks are half its
  // input's): back to microseconds, as they went in.
  if (ret >= 0 && out->pts != AV_NOPTS_VALUE)
    out->pts = av_rescale_q(out->pts, av_buffersink_get_time_base(m_sink), AVRational{1, 1000000});
  return ret;
}

}  // namespace tovanta
