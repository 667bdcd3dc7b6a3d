// Command-line options of tovanta-cli.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "engine/job_record.h"
#include "engine/thread_plan.h"
#include "profiles/catalogue.h"

namespace tovanta::cli {

enum class Mode { kConvert, kListTypes, kProbe, kExplain, kHelp, kVersion };

struct Options {
  Mode mode = Mode::kConvert;
  int type = 0;
  std::optional<std::string> outputFolder;   // -o; absent: the default output folder
  std::array<int, kListCount> positions{};   // resolved list positions for the type
  std::optional<std::string> startText;      // --start, hh:mm:ss
  std::optional<std::string> endText;        // --end, hh:mm:ss
  PictureShape shape = PictureShape::kFit;   // --shape
  bool preview = false;
  int jobs = 0;  // -j: files converted (or probed) at once; 0: chosen from the cores and the type
  ThreadOverrides overrides;  // the other thread counts asked for; its filesAtOnce is left to jobs
  bool verbose = false;       // -v: the plan and the library's messages on stderr
  bool quiet = false;
  bool json = false;  // --json: one JSON object per file in place of the result lines
  bool recursive = false;  // -r: a folder among the files stands for the media files under it
  bool verify = true;          // --no-verify: outputs are not read back before they are named
  bool skipExisting = false;   // --if-exists skip: a file whose complete output is there is not converted
  std::vector<std::string> files;  // the arguments, then the names --files-from lists
};

struct ParseResult {
  bool ok = false;
  Options options;
  std::string error;  // a usage error: what is wrong and which values are valid
};

// Reads argv[1..argc-1]. List options are resolved against the chosen type after every
// argument has been read, so their order does not matter.
ParseResult ParseOptions(int argc, const char* const* argv);

// The option that selects entries of a list ("--vcodec" for kListVideoCodec, ...).
const char* ListOptionName(ParamList list);

// The --help text.
std::string UsageText(const std::string& program);

// The --version line: "<program> <version>".
std::string VersionText(const std::string& program);

// The --list-types text: one line per type, then one line per non-empty list.
std::string CatalogueText();

}  // namespace tovanta::cli
