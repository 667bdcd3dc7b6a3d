#include "cli/options.h"

#include "profiles/job_assembly.h"

#include <cctype>
#include <cstring>
#include <sstream>

namespace tovanta::cli {
namespace {

constexpr const char* kMonoText = "单声道";
constexpr const char* kStereoText = "双声道";

struct ListOption {
  ParamList list;
  const char* name;
  const char* what;
};

constexpr std::array<ListOption, kListCount> kListOptions = {{
    {kListVideoCodec, "--vcodec", "video codec"},
    {kListVideoBitRate, "--vbitrate", "video bit rate (kbit/s)"},
    {kListFrameSize, "--size", "frame size"},
    {kListFrameRate, "--fps", "frame rate"},
    {kListAudioCodec, "--acodec", "audio codec"},
    {kListAudioBitRate, "--abitrate", "audio bit rate (kbit/s)"},
    {kListChannels, "--channels", "channel count"},
    {kListSampleRate, "--rate", "sample rate (Hz)"},
}};

bool EqualsIgnoreCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

// Aliases that stand for entry texts: `keep` for the frame-rate list's first entry,
// 1/mono and 2/stereo for the channel entries.
std::string CanonicalEntryText(ParamList list, const std::string& text) {
  if (list == kListFrameRate && EqualsIgnoreCase(text, "keep")) return kKeepFrameRateText;
  if (list == kListChannels) {
    if (text == "1" || EqualsIgnoreCase(text, "mono")) return kMonoText;
    if (text == "2" || EqualsIgnoreCase(text, "stereo")) return kStereoText;
  }
  return text;
}

// How an entry is written on the command line, with its alias where it has one.
std::string EntryForDisplay(ParamList list, const std::string& entry) {
  if (list == kListFrameRate && entry == kKeepFrameRateText) return "keep (" + entry + ")";
  if (list == kListChannels && entry == kMonoText) return "1 (mono, " + entry + ")";
  if (list == kListChannels && entry == kStereoText) return "2 (stereo, " + entry + ")";
  return entry;
}

std::string ValidValues(ParamList list, const ChoiceList& choices) {
  std::string out;
  for (const std::string& entry : choices.entries) {
    if (!out.empty()) out += ", ";
    out += EntryForDisplay(list, entry);
  }
  return out;
}

// Accepts hh:mm:ss (hours of any length, minutes and seconds 00 to 59) or plain seconds.
bool IsTimeText(const std::string& text) {
  auto digits = [&](size_t from, size_t to) {
    if (from >= to) return false;
    for (size_t i = from; i < to; ++i)
      if (!std::isdigit(static_cast<unsigned char>(text[i]))) return false;
    return true;
  };
  if (digits(0, text.size())) return text.size() <= 9;
  const size_t first = text.find(':');
  const size_t last = text.rfind(':');
  if (first == std::string::npos || first == last) return false;
  if (last != first + 3 || text.size() != last + 3) return false;
  if (!digits(0, first) || first > 5 || !digits(first + 1, last) || !digits(last + 1, text.size())) return false;
  return text[first + 1] <= '5' && text[last + 1] <= '5';
}

bool ParseType(const std::string& text, int* type) {
  if (text.empty() || text.size() > 2) return false;
  for (char c : text)
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  const int value = std::stoi(text);
  if (value < 0 || value >= kConversionTypeCount) return false;
  *type = value;
  return true;
}

std::string TypeList() {
  std::ostringstream out;
  for (int t = 0; t < kConversionTypeCount; ++t) out << "\n  " << t << "  " << GetConversionType(t).listText;
  return out.str();
}

}  // namespace

const char* ListOptionName(ParamList list) { return kListOptions[list].name; }

ParseResult ParseOptions(int argc, const char* const* argv) {
  ParseResult result;
  Options& opt = result.options;
  std::array<std::optional<std::string>, kListCount> listTexts;
  std::string typeText;
  bool typeGiven = false;
  bool onlyFiles = false;

  auto fail = [&](const std::string& message) {
    result.ok = false;
    result.error = message;
    return result;
  };

  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (onlyFiles || arg.empty() || arg[0] != '-' || arg == "-") {
      opt.files.push_back(arg);
      continue;
    }
    if (arg == "--") {
      onlyFiles = true;
      continue;
    }
    // --name=value carries its value inline.
    std::optional<std::string> inlineValue;
    if (arg.rfind("--", 0) == 0) {
      const size_t eq = arg.find('=');
      if (eq != std::string::npos) {
        inlineValue = arg.substr(eq + 1);
        arg.resize(eq);
      }
    }
    auto takeValue = [&](std::string* value) {
      if (inlineValue) {
        *value = *inlineValue;
        return true;
      }
      if (i + 1 >= argc) return false;
      *value = argv[++i];
      return true;
    };
    auto noValue = [&]() { return !inlineValue.has_value(); };

    if (arg == "-h" || arg == "--help") {
      if (!noValue()) return fail("option " + arg + " takes no value");
      opt.mode = Mode::kHelp;
      result.ok = true;
      return result;
    }
    if (arg == "-q" || arg == "--quiet") {
      if (!noValue()) return fail("option " + arg + " takes no value");
      opt.quiet = true;
      continue;
    }
    if (arg == "--preview") {
      if (!noValue()) return fail("option " + arg + " takes no value");
      opt.preview = true;
      continue;
    }
    if (arg == "--list-types") {
      if (!noValue()) return fail("option " + arg + " takes no value");
      opt.mode = Mode::kListTypes;
      continue;
    }
    if (arg == "--probe") {
      if (!noValue()) return fail("option " + arg + " takes no value");
      opt.mode = Mode::kProbe;
      continue;
    }
    std::string value;
    if (arg == "-t" || arg == "--type") {
      if (!takeValue(&value)) return fail("option " + arg + " needs a value: a type 0 to 10" + TypeList());
      typeText = value;
      typeGiven = true;
      continue;
    }
    if (arg == "-o" || arg == "--output") {
      if (!takeValue(&value)) return fail("option " + arg + " needs a value: the output folder");
      if (value.empty()) return fail("option " + arg + ": the output folder must not be empty");
      if (value == "/") return fail("option " + arg + ": the output folder must not be the root folder /");
      opt.outputFolder = value;
      continue;
    }
    if (arg == "--start" || arg == "--end") {
      if (!takeValue(&value)) return fail("option " + arg + " needs a value: a time hh:mm:ss");
      if (!IsTimeText(value))
        return fail("option " + arg + ": \"" + value + "\" is not a time; valid values: hh:mm:ss (e.g. 00:01:30) or seconds");
      (arg == "--start" ? opt.startText : opt.endText) = value;
      continue;
    }
    bool matched = false;
    for (const ListOption& lo : kListOptions) {
      if (arg != lo.name) continue;
      if (!takeValue(&value)) return fail(std::string("option ") + lo.name + " needs a value: an entry of the " + lo.what + " list");
      listTexts[lo.list] = value;
      matched = true;
      break;
    }
    if (matched) continue;
    return fail("unknown option " + arg +
                "; valid options: -t/--type, -o/--output, --vcodec, --vbitrate, --size, --fps, --acodec, "
                "--abitrate, --channels, --rate, --start, --end, --list-types, --probe, --preview, -q/--quiet, "
                "-h/--help");
  }

  if (typeGiven && !ParseType(typeText, &opt.type))
    return fail("invalid type \"" + typeText + "\"; valid values: 0 to 10" + TypeList());

  if (opt.mode == Mode::kListTypes) {
    result.ok = true;
    return result;
  }
  if (opt.files.empty()) return fail("no FILE given; name one or more media files to convert");
  if (opt.mode == Mode::kProbe) {
    result.ok = true;
    return result;
  }

  const ConversionType& type = GetConversionType(opt.type);
  for (const ListOption& lo : kListOptions) {
    const ChoiceList& choices = type.lists[lo.list];
    opt.positions[lo.list] = choices.defaultIndex;
    if (!listTexts[lo.list]) continue;
    const std::string& given = *listTexts[lo.list];
    if (choices.entries.empty())
      return fail(std::string(lo.name) + ": type " + std::to_string(opt.type) + " (" + type.listText + ") has no " +
                  lo.what + " list; leave the option out");
    const std::string wanted = CanonicalEntryText(lo.list, given);
    int found = -1;
    for (size_t k = 0; k < choices.entries.size(); ++k) {
      if (EqualsIgnoreCase(choices.entries[k], wanted)) {
        found = static_cast<int>(k);
        break;
      }
    }
    if (found < 0)
      return fail(std::string(lo.name) + ": \"" + given + "\" is not offered by type " + std::to_string(opt.type) +
                  " (" + type.listText + "); valid values: " + ValidValues(lo.list, choices));
    opt.positions[lo.list] = found;
  }
  result.ok = true;
  return result;
}

std::string UsageText(const std::string& program) {
  std::ostringstream out;
  out << "Usage: " << program << " [OPTION]... FILE...\n"
      << "Converts each FILE with one conversion type into the output folder.\n"
      << "\n"
      << "  -t, --type N       conversion type 0 to 10 (default 0; see --list-types)\n"
      << "  -o, --output DIR   output folder (default: " << DefaultOutputFolder() << ")\n"
      << "      --vcodec TEXT    entry of the type's video codec list (e.g. wmv2)\n"
      << "      --vbitrate TEXT  entry of the video bit rate list, kbit/s (e.g. 900)\n"
      << "      --size TEXT      entry of the frame size list (e.g. 640x480)\n"
      << "      --fps TEXT       entry of the frame rate list (e.g. 25.0); keep: " << kKeepFrameRateText << "\n"
      << "      --acodec TEXT    entry of the audio codec list (e.g. wmav2)\n"
      << "      --abitrate TEXT  entry of the audio bit rate list, kbit/s (e.g. 128, 12.2)\n"
      << "      --channels TEXT  1 or 2 (also mono, stereo, " << kMonoText << ", " << kStereoText << ")\n"
      << "      --rate TEXT      entry of the sample rate list, Hz (e.g. 22050)\n"
      << "      --start TIME     trim start hh:mm:ss for every file (default 00:00:00)\n"
      << "      --end TIME       trim end hh:mm:ss for every file (default: each file's duration)\n"
      << "      --list-types     print the conversion types and their lists\n"
      << "      --probe          print each FILE's frame rate, duration and frame size\n"
      << "      --preview        show the live preview in a window of its own\n"
      << "  -q, --quiet        no progress display\n"
      << "  -h, --help         this text\n"
      << "\n"
      << "List entries match without regard to case; a left-out option keeps the type's default.\n"
      << "One result line per FILE on stdout: STATUS<TAB>SOURCE<TAB>OUTPUT.\n"
      << "Exit status: 0 all converted, 1 a file failed, 2 usage error, 130 interrupted.\n";
  return out.str();
}

std::string CatalogueText() {
  std::ostringstream out;
  for (int t = 0; t < kConversionTypeCount; ++t) {
    const ConversionType& type = GetConversionType(t);
    out << t << '\t' << type.listText << '\t' << type.extension << '\n';
    for (const ListOption& lo : kListOptions) {
      const ChoiceList& choices = type.lists[lo.list];
      if (choices.entries.empty()) continue;
      out << "  " << lo.name << '\t';
      for (size_t k = 0; k < choices.entries.size(); ++k) {
        if (k) out << ' ';
        const bool isDefault = static_cast<int>(k) == choices.defaultIndex;
        out << (isDefault ? "[" : "") << choices.entries[k] << (isDefault ? "]" : "");
      }
      out << '\n';
    }
  }
  return out.str();
}

}  // namespace tovanta::cli
