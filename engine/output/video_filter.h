// The picture path of one file: one filter graph that turns the decoded picture into the
// encoder's (deinterlacing, tone mapping, turning it upright, scaling it into the chosen
// frame in the chosen shape, declaring square pixels, converting its format).
#pragma once

#include <string>

#include "engine/av_raii.h"
#include "engine/job_record.h"

namespace tovanta {

// What the source's display matrix asks for to show the picture upright.
enum class Turn {
  kNone,
  kMirror,          // left and right swapped
  kFlip,            // top and bottom swapped
  kHalfTurn,        // 180 degrees
  kClockwise,       // 90 degrees clockwise
  kCounterClockwise,
  kTranspose,       // about the main diagonal (a quarter turn and a mirror)
  kAntiTranspose,   // about the other diagonal
};
// The turn of the stream's display matrix; quarter turns only (others are left alone).
Turn TurnOf(const AVStream* stream);
// The turn for a display matrix (nine 32-bit entries).
Turn TurnOfMatrix(const int32_t* matrix);
// True for the turns that swap width and height.
bool SwapsSides(Turn turn);

// Where the scaled picture lies in the output frame.
struct Placement {
  int scaledWidth = 0, scaledHeight = 0;  // size the picture is scaled to
  int x = 0, y = 0;                       // pad offset (fit) or crop offset (fill)
  bool pad = false, crop = false;
};
// Places a picture whose upright display shape is displayWidth:displayHeight into an
// outWidth x outHeight frame of square pixels. Sizes are kept even for subsampled chroma.
Placement PlacePicture(double displayWidth, double displayHeight, int outWidth, int outHeight, PictureShape shape);

// The colour description of a picture.
struct ColourDescription {
  AVColorSpace matrix = AVCOL_SPC_UNSPECIFIED;
  AVColorPrimaries primaries = AVCOL_PRI_UNSPECIFIED;
  AVColorTransferCharacteristic transfer = AVCOL_TRC_UNSPECIFIED;
  AVColorRange range = AVCOL_RANGE_UNSPECIFIED;
};

// Everything about the picture path that is fixed for the file.
struct PicturePlan {
  int width = 0, height = 0;             // the encoder's frame
  AVPixelFormat format = AV_PIX_FMT_NONE;  // the encoder's pixel format
  PictureShape shape = PictureShape::kFit;
  Turn turn = Turn::kNone;
  bool interlaced = false;  // the stream says its pictures are interlaced
  bool toneMap = false;     // PQ or HLG: mapped to SDR BT.709
  AVColorTransferCharacteristic hdrTransfer = AVCOL_TRC_UNSPECIFIED;
  double peakNits = 1000.0;  // the brightest light the HDR source holds
  AVRational streamAspect{0, 1};  // the container's sample aspect ratio (0/1: none)
  ColourDescription source;  // what the source's pixels are (unknowns guessed)
  ColourDescription output;  // what the output's pixels are, and are declared as
  int threads = 0;           // threads of the graph and its scaler (0: one per core)
};
// Chooses the plan from the input stream and the encoder's frame and format. The
// output keeps the source's matrix and primaries (the scaler converts no YCbCr matrix);
// HDR is tone-mapped to BT.709; the range is limited except for full-range (J) formats.
PicturePlan MakePicturePlan(const AVStream* in, int width, int height, AVPixelFormat format, PictureShape shape);

class VideoFilter {
 public:
  VideoFilter() = default;
  VideoFilter(const VideoFilter&) = delete;
  VideoFilter& operator=(const VideoFilter&) = delete;

  void SetPlan(const PicturePlan& plan) { m_plan = plan; }

  // Makes the graph for pictures like this one when there is none yet or the picture's
  // size or format differs from the graph's input. Returns 0 or a library error.
  int Prepare(const AVFrame* frame);
  // True when the graph exists and was made for pictures of this size and format.
  bool Matches(const AVFrame* frame) const;
  // Drops the graph (after it was emptied), so the next picture gets a new one.
  void Reset();
  // True once a graph exists that has frames in it or would hold them back (a
  // deinterlacer hands each picture out when the next one has come).
  bool Delays() const { return m_graph && m_deinterlacing; }
  // Hands a picture (a new reference; pts in microseconds) to the graph; null: no more.
  int Push(const AVFrame* frame, int64_t ptsMicroseconds);
  // Takes the next finished picture (pts in microseconds): 0, AVERROR(EAGAIN) or AVERROR_EOF.
  int Pull(AVFrame* out);
  // The graph's text, for messages and tests.
  const std::string& Description() const { return m_description; }

 private:
  std::string Describe(const AVFrame* frame) const;

  PicturePlan m_plan;
  FilterGraphPtr m_graph;
  AVFilterContext* m_source = nullptr;  // owned by the graph
  AVFilterContext* m_sink = nullptr;
  FramePtr m_in;
  int m_inWidth = 0, m_inHeight = 0, m_inFormat = -1;
  bool m_deinterlacing = false;
  std::string m_description;
};

}  // namespace tovanta
