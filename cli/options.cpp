/*
 * Turns the command line into an Options value or one usage error, and writes the help, version
 * and catalogue texts. Tables of options hold the names and small functions that store or check a
 * value; ReadArguments walks the arguments once and looks each option up in them. What depends on
 * other arguments waits in a ParseState: the type's text, the list entries and the --files-from
 * lists. ParseOptions then settles these in a fixed order: the type, the file names, and last the
 * list entries, which are looked up in the lists of the chosen type. Modes that need less return
 * early, so their later checks do not run.
 */
#include "cli/options.h"

#include "profiles/job_assembly.h"
#include "profiles/picture_shape.h"
#include "tovanta_version.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <span>
#include <sstream>

namespace tovanta::cli {
namespace {

// Ties a parameter list to its option. `what` is set into messages such as "has no frame size
// list", so it reads as a noun phrase without an article.
struct ListOption {
  ParamList list;
  const char* name;
  const char* what;
};

// The rows stand in the order of the ParamList values, because ListOptionName uses the list value
// as an index into this table. A row out of place would give another option's name there.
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

// Compares byte by byte. The casts to unsigned char are needed because std::tolower is undefined
// for negative values, which the bytes of non-ASCII entry texts can be where char is signed.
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
  // The result is an entry's own text, so ResolveListPositions can compare it with the entries
  // like any other value. A text that is no alias passes through unchanged and may still match an
  // entry itself.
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

// Joins the entries with commas for the error about a value the type does not offer, showing
// aliases so that the user can type those instead.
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
  // True when text[from, to) is one or more digits. An empty range is false, so an empty text and
  // a missing hours part (":01:30") are both refused.
  auto digits = [&](size_t from, size_t to) {
    if (from >= to) return false;
    for (size_t i = from; i < to; ++i)
      if (!std::isdigit(static_cast<unsigned char>(text[i]))) return false;
    return true;
  };
  // Plain seconds: at most nine digits, so the largest, 999999999, still fits a 32-bit int.
  if (digits(0, text.size())) return text.size() <= 9;
  // The first and last colon must be two different ones: "01:30" has a single colon and is refused
  // rather than read as minutes and seconds.
  const size_t first = text.find(':');
  const size_t last = text.rfind(':');
  if (first == std::string::npos || first == last) return false;
  // Exactly two characters must stand between the colons and two after the last. For "00:01:30"
  // first is 2, last is 5 and the size is 8. A third colon cannot slip through, as the characters
  // between are then checked to be digits.
  if (last != first + 3 || text.size() != last + 3) return false;
  // The hours part may have one to five digits.
  if (!digits(0, first) || first > 5 || !digits(first + 1, last) || !digits(last + 1, text.size())) return false;
  // The fields are known to be two digits here, so looking at the tens digit is enough to keep
  // them at 59 or below: "00:60:00" fails on its '6'.
  return text[first + 1] <= '5' && text[last + 1] <= '5';
}

// Leaves *type untouched on failure. The length and digit checks come first so that std::stoi can
// neither throw nor overflow: "07" gives 7, while "-1", "007" and "" never reach it.
bool ParseType(const std::string& text, int* type) {
  if (text.empty() || text.size() > 2) return false;
  for (char c : text)
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  const int value = std::stoi(text);
  if (value < 0 || value >= kConversionTypeCount) return false;
  *type = value;
  return true;
}

// Each type starts with its own newline, so the text can be appended directly to the end of a
// message.
std::string TypeList() {
  std::ostringstream out;
  for (int t = 0; t < kConversionTypeCount; ++t) out << "\n  " << t << "  " << GetConversionType(t).listText;
  return out.str();
}

// A --files-from list and where its names go among the arguments.
struct FileList {
  std::string path;  // "-": stdin
  // How many names had been collected when the option was read, which is the index in
  // Options::files where the list's names go.
  size_t position;
};

// What ParseOptions collects before it resolves the list texts against the type.
struct ParseState {
  // Refers to the Options inside the caller's ParseResult, so what the table functions store
  // through it is already in the result.
  Options& opt;
  // Kept as text and checked after all arguments are read; when the option is repeated, the last
  // one counts.
  std::optional<std::string> typeText;
  // Indexed by ParamList. An unset element means that the option was not given and the type's
  // default stays.
  std::array<std::optional<std::string>, kListCount> listTexts;
  // In the order of the arguments, so the positions never decrease; InsertFileLists relies on
  // that.
  std::vector<FileList> fileLists;
  bool nulSeparated = false;  // -0
};

// An option without a value.
struct FlagOption {
  const char* shortName;  // null: long form only
  const char* longName;
  // A plain function pointer: the lambdas in the table capture nothing, so they convert to it and
  // the table can be constexpr.
  void (*set)(Options&);
};

// An option with a value (--name VALUE or --name=VALUE). `wanted` says what the value
// is when it is missing; `take` returns a usage error, or nothing when it took the value.
struct ValueOption {
  const char* shortName;
  const char* longName;
  // A function instead of a text because some answers are put together at run time, such as the
  // list of types or of shapes.
  std::string (*wanted)();
  std::optional<std::string> (*take)(const std::string& name, const std::string& value, ParseState&);
};

// The mode options overwrite one another, so the last one given wins: "--probe --explain"
// explains. Help and version differ, as ReadArguments stops at them.
constexpr FlagOption kFlagOptions[] = {
    {nullptr, "--list-types", [](Options& o) { o.mode = Mode::kListTypes; }},
    {nullptr, "--probe", [](Options& o) { o.mode = Mode::kProbe; }},
    {nullptr, "--explain", [](Options& o) { o.mode = Mode::kExplain; }},
    {"-v", "--verbose", [](Options& o) { o.verbose = true; }},
    {nullptr, "--preview", [](Options& o) { o.preview = true; }},
    {"-q", "--quiet", [](Options& o) { o.quiet = true; }},
    {nullptr, "--json", [](Options& o) { o.json = true; }},
    {"-r", "--recursive", [](Options& o) { o.recursive = true; }},
    {nullptr, "--no-verify", [](Options& o) { o.verify = false; }},
    {"-h", "--help", [](Options& o) { o.mode = Mode::kHelp; }},
    {nullptr, "--version", [](Options& o) { o.mode = Mode::kVersion; }},
};

// The type and the output folder.
constexpr ValueOption kJobOptions[] = {
    {"-t", "--type", [] { return "a type 0 to 10" + TypeList(); },
     [](const std::string&, const std::string& value, ParseState& st) -> std::optional<std::string> {
       // Only stored here. ParseOptions checks it later, so a wrong type followed by --help still
       // prints the help.
       st.typeText = value;
       return std::nullopt;
     }},
    {"-o", "--output", [] { return std::string("the output folder"); },
     [](const std::string& name, const std::string& value, ParseState& st) -> std::optional<std::string> {
       // An empty value can come from "--output=" or from an empty argument, for instance an unset
       // shell variable in quotes.
       if (value.empty()) return "option " + name + ": the output folder must not be empty";
       if (value == "/") return "option " + name + ": the output folder must not be the root folder /";
       st.opt.outputFolder = value;
       return std::nullopt;
     }},
};

// Shared by --start and --end. Stores the text as it was given, not a number, and writes *to only
// when the form is right.
std::optional<std::string> TakeTime(const std::string& name, const std::string& value, std::optional<std::string>* to) {
  if (!IsTimeText(value))
    return "option " + name + ": \"" + value + "\" is not a time; valid values: hh:mm:ss (e.g. 00:01:30) or seconds";
  *to = value;
  return std::nullopt;
}

// The trim range of every file.
constexpr ValueOption kTrimOptions[] = {
    {nullptr, "--start", [] { return std::string("a time hh:mm:ss"); },
     [](const std::string& name, const std::string& value, ParseState& st) {
       return TakeTime(name, value, &st.opt.startText);
     }},
    {nullptr, "--end", [] { return std::string("a time hh:mm:ss"); },
     [](const std::string& name, const std::string& value, ParseState& st) {
       return TakeTime(name, value, &st.opt.endText);
     }},
};

// How pictures of another shape go into the chosen frame size.
constexpr ValueOption kPictureOptions[] = {
    {nullptr, "--shape", [] { return "one of " + ShapeNames(); },
     [](const std::string& name, const std::string& value, ParseState& st) -> std::optional<std::string> {
       const std::optional<PictureShape> shape = ShapeNamed(value);
       if (!shape) return "option " + name + ": \"" + value + "\" is not a shape; valid values: " + ShapeNames();
       st.opt.shape = *shape;
       return std::nullopt;
     }},
};

// How many files are converted at once, and the thread counts that replace the plan's.
constexpr int kMostJobs = 64;
// A count 1 to kMostJobs written plainly (no sign, no leading zero); 0 when it is none.
int CountOf(const std::string& value) {
  // Two characters at most and digits only, so std::stoi cannot fail. "64" gives 64; "65" passes
  // this test but is cut by the range below; "08" and "+8" are refused here. Zero can mean "none"
  // because it is never a valid count.
  bool number = !value.empty() && value.size() <= 2 && value[0] != '0';
  for (char c : value) number = number && c >= '0' && c <= '9';
  const int n = number ? std::stoi(value) : 0;
  return n >= 1 && n <= kMostJobs ? n : 0;
}
// An override: a count or auto (the plan's own choice, 0).
std::optional<std::string> TakeOverride(const std::string& name, const std::string& value, const char* what, int* to) {
  // Auto is written as 0 explicitly, so that a later "auto" undoes an earlier count of the same
  // option.
  if (value == "auto") {
    *to = 0;
    return std::nullopt;
  }
  if (const int n = CountOf(value)) {
    *to = n;
    return std::nullopt;
  }
  // *to is left as it was when the value is refused.
  return "option " + name + ": \"" + value + "\" is not a number of " + what + "; valid values: 1 to " +
         std::to_string(kMostJobs) + ", or auto";
}
constexpr ValueOption kRunOptions[] = {
    {"-j", "--jobs", [] { return "a number of files at once, 1 to " + std::to_string(kMostJobs) + " or auto"; },
     [](const std::string& name, const std::string& value, ParseState& st) -> std::optional<std::string> {
       // Values that are fine go through TakeOverride, which then cannot fail. The check comes
       // first only so that --jobs can give its own message, which explains what 1 means.
       if (value == "auto" || CountOf(value)) return TakeOverride(name, value, "files", &st.opt.jobs);
       return "option " + name + ": \"" + value + "\" is not a number of files at once; valid values: 1 (one after another) to " +
              std::to_string(kMostJobs) + ", or auto";
     }},
    {nullptr, "--decoder-threads", [] { return "a number of threads per decoder, 1 to " + std::to_string(kMostJobs) + " or auto"; },
     [](const std::string& name, const std::string& value, ParseState& st) {
       return TakeOverride(name, value, "threads per decoder", &st.opt.overrides.decoderThreads);
     }},
    {nullptr, "--encoder-threads", [] { return "a number of threads per video encoder, 1 to " + std::to_string(kMostJobs) + " or auto"; },
     [](const std::string& name, const std::string& value, ParseState& st) {
       return TakeOverride(name, value, "threads per video encoder", &st.opt.overrides.encoderThreads);
     }},
    {nullptr, "--video-encoders", [] { return "a number of video encoders per output, 1 to " + std::to_string(kMostJobs) + " or auto"; },
     [](const std::string& name, const std::string& value, ParseState& st) {
       return TakeOverride(name, value, "video encoders per output", &st.opt.overrides.encodersPerOutput);
     }},
    {nullptr, "--video-filters", [] { return "a number of filter graphs per file, 1 to " + std::to_string(kMostJobs) + " or auto"; },
     [](const std::string& name, const std::string& value, ParseState& st) {
       return TakeOverride(name, value, "filter graphs per file", &st.opt.overrides.filterGraphs);
     }},
};

// Where the file names come from besides the arguments.
constexpr ValueOption kListFileOptions[] = {
    {nullptr, "--files-from", [] { return std::string("a file listing one name per line, or - for stdin"); },
     [](const std::string& name, const std::string& value, ParseState& st) -> std::optional<std::string> {
       if (value.empty()) return "option " + name + ": the list file must not be empty";
       // The list is not opened yet, because -0 may still follow and changes how it is split. For
       // "a --files-from L b" the recorded position is 1, between a and b.
       st.fileLists.push_back({value, st.opt.files.size()});
       return std::nullopt;
     }},
    {nullptr, "--if-exists", [] { return std::string("skip or number"); },
     [](const std::string& name, const std::string& value, ParseState& st) -> std::optional<std::string> {
       if (value != "skip" && value != "number")
         return "option " + name + ": \"" + value + "\" is not a choice; valid values: skip, number";
       st.opt.skipExisting = value == "skip";
       return std::nullopt;
     }},
};

// The names a --files-from list holds, one per line (empty lines left out), or with -0
// ended by NUL bytes; a usage error when it cannot be read.
constexpr size_t kLongestFileList = 64u << 20;
// Appends to *names. The whole list is read into memory before it is split, so a read error or an
// oversized list adds no names at all.
std::optional<std::string> ReadFileList(const FileList& list, bool nulSeparated, std::vector<std::string>* names) {
  const bool fromStdin = list.path == "-";
  // The "e" asks for close-on-exec, so that a program started by this process would not inherit
  // the open list.
  std::FILE* in = fromStdin ? stdin : std::fopen(list.path.c_str(), "rbe");
  if (!in) return "option --files-from: cannot read \"" + list.path + "\" (" + std::strerror(errno) + ")";
  std::string text;
  char buf[65536];
  size_t got;
  while ((got = std::fread(buf, 1, sizeof buf, in)) > 0 && text.size() <= kLongestFileList) text.append(buf, got);
  // Both the error flag and errno are taken before std::fclose, which ends the stream's life and
  // may overwrite errno.
  const bool failed = std::ferror(in) != 0;
  const int err = errno;
  // Stdin belongs to the process and stays open.
  if (!fromStdin) std::fclose(in);
  const std::string what = fromStdin ? std::string("stdin") : "\"" + list.path + "\"";
  if (failed) return "option --files-from: cannot read " + what + " (" + std::strerror(err) + ")";
  // The loop above stops once the limit is passed, so the text can exceed it by at most one
  // buffer. That excess is what tells a list that is too long from one of exactly the permitted
  // size.
  if (text.size() > kLongestFileList) return "option --files-from: " + what + " is longer than 64 MiB";
  const char separator = nulSeparated ? '\0' : '\n';
  // A NUL in a list split by newlines usually means that -0 was forgotten. Names with a NUL inside
  // could not be passed on as C paths either, so the list is refused.
  if (!nulSeparated && text.find('\0') != std::string::npos)
    return "option --files-from: " + what + " holds a NUL byte; with -0 the names are NUL-separated";
  // For "a\n\nb" the turns find "a" at 0 to 1, nothing at 2, and "b" at 3 to 4, where the text
  // ends: the last name needs no separator. Nothing is trimmed, so spaces and a carriage return
  // stay part of a name.
  for (size_t from = 0; from < text.size();) {
    size_t to = text.find(separator, from);
    if (to == std::string::npos) to = text.size();
    if (to > from) names->push_back(text.substr(from, to - from));
    // More than a job takes is refused later as too many files; no need to keep them all.
    if (names->size() > static_cast<size_t>(kMaxFiles)) break;
    from = to + 1;
  }
  return std::nullopt;
}

// Puts each list's names where its option stood among the arguments.
std::optional<std::string> InsertFileLists(ParseState& st) {
  std::vector<std::string>& files = st.opt.files;
  // From the last list back, so that the earlier positions still hold.
  for (auto it = st.fileLists.rbegin(); it != st.fileLists.rend(); ++it) {
    std::vector<std::string> names;
    if (auto error = ReadFileList(*it, st.nulSeparated, &names)) return error;
    // With "a --files-from L1 b --files-from L2" the positions are 1 and 2: L2's names go in at 2
    // first, then L1's at 1, giving a, L1, b, L2. Two lists at the same position also keep their
    // order, since the earlier one is inserted last and pushes the other back.
    files.insert(files.begin() + static_cast<std::ptrdiff_t>(it->position), names.begin(), names.end());
  }
  return std::nullopt;
}

// Serves FlagOption and ValueOption, where shortName may be null and must be tested before the
// comparison.
template <class Option>
bool Named(const Option& option, const std::string& arg) {
  return (option.shortName && arg == option.shortName) || arg == option.longName;
}

template <class Option>
void AppendNames(std::span<const Option> options, std::string* out) {
  for (const Option& option : options) {
    // The comma goes before a name, and only when something precedes it, so a table can start the
    // text or continue it.
    if (!out->empty()) *out += ", ";
    if (option.shortName) *out += std::string(option.shortName) + "/";
    *out += option.longName;
  }
}

// Every option, in the order the usage error names them.
std::string ValidOptionsText() {
  // A new option table has to be added here as well as in FindValueOption, or the option would
  // work without being named in the error. The list options and -0 put their comma in
  // unconditionally, which relies on kJobOptions having filled the text first.
  std::string out;
  AppendNames<ValueOption>(kJobOptions, &out);
  for (const ListOption& lo : kListOptions) out += std::string(", ") + lo.name;
  AppendNames<ValueOption>(kTrimOptions, &out);
  AppendNames<ValueOption>(kPictureOptions, &out);
  AppendNames<ValueOption>(kRunOptions, &out);
  AppendNames<ValueOption>(kListFileOptions, &out);
  out += ", -0/--null";
  AppendNames<FlagOption>(kFlagOptions, &out);
  return out;
}

// List options have no short name, so they need this overload. It is preferred over the template
// when Find runs on ListOption.
bool Named(const ListOption& option, const std::string& arg) { return arg == option.name; }

// Returns a pointer into the static table, valid for the whole run, or null when no option has the
// name.
template <class Option>
const Option* Find(std::span<const Option> options, const std::string& arg) {
  for (const Option& option : options)
    if (Named(option, arg)) return &option;
  return nullptr;
}

// The tables differ in length and thus in array type; as spans they share one type and can be
// searched in one loop. Their names must be distinct, because the first match is taken.
const ValueOption* FindValueOption(const std::string& arg) {
  for (std::span<const ValueOption> group : {std::span<const ValueOption>(kJobOptions),
                                              std::span<const ValueOption>(kTrimOptions),
                                              std::span<const ValueOption>(kPictureOptions),
                                              std::span<const ValueOption>(kRunOptions),
                                              std::span<const ValueOption>(kListFileOptions)})
    if (const ValueOption* option = Find<ValueOption>(group, arg)) return option;
  return nullptr;
}

// Reads the arguments into st and the files; a usage error, or nothing.
std::optional<std::string> ReadArguments(int argc, const char* const* argv, ParseState& st) {
  Options& opt = st.opt;
  bool onlyFiles = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // A lone "-" and an empty argument are taken as file names, and so is everything after "--".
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
    // Only long options are split at "=". "-o=dir" and "-j4" stay whole and end as unknown
    // options; a short option's value has to be the next argument.
    if (arg.rfind("--", 0) == 0) {
      // The first "=" separates, so "--output=a=b" gives the value "a=b". From here on arg holds
      // the bare name, which the lookups and messages use.
      const size_t eq = arg.find('=');
      if (eq != std::string::npos) {
        inlineValue = arg.substr(eq + 1);
        arg.resize(eq);
      }
    }
    // Takes the inline value, or else the next argument, and moves i past it so that the loop does
    // not read it again. The next argument is taken even when it starts with "-", which is what
    // lets "--files-from -" name stdin. False means that the arguments ran out.
    auto takeValue = [&](std::string* value) {
      if (inlineValue) {
        *value = *inlineValue;
        return true;
      }
      if (i + 1 >= argc) return false;
      *value = argv[++i];
      return true;
    };

    // -0 belongs to the file lists (read once every argument is in).
    if (arg == "-0" || arg == "--null") {
      if (inlineValue) return "option " + arg + " takes no value";
      st.nulSeparated = true;
      continue;
    }
    if (const FlagOption* flag = Find<FlagOption>(kFlagOptions, arg)) {
      if (inlineValue) return "option " + arg + " takes no value";
      flag->set(opt);
      // Errors found in earlier arguments have already been returned by now; those after the help
      // or version option go unnoticed.
      if (opt.mode == Mode::kHelp || opt.mode == Mode::kVersion) return std::nullopt;  // the rest is not read
      continue;
    }
    std::string value;
    if (const ValueOption* option = FindValueOption(arg)) {
      if (!takeValue(&value)) return "option " + arg + " needs a value: " + option->wanted();
      if (auto error = option->take(arg, value, st)) return error;
      continue;
    }
    if (const ListOption* lo = Find<ListOption>(kListOptions, arg)) {
      if (!takeValue(&value))
        return std::string("option ") + lo->name + " needs a value: an entry of the " + lo->what + " list";
      // Kept as text because -t may come later and decides which entries exist. A repeated option
      // replaces the earlier text.
      st.listTexts[lo->list] = value;
      continue;
    }
    return "unknown option " + arg + "; valid options: " + ValidOptionsText();
  }
  return std::nullopt;
}

// Each list's position: the type's default, or the entry the option names.
std::optional<std::string> ResolveListPositions(const ParseState& st, Options& opt) {
  // Needs opt.type to be checked already, as it selects the lists.
  const ConversionType& type = GetConversionType(opt.type);
  opt.positions = DefaultPositions(opt.type);
  for (const ListOption& lo : kListOptions) {
    if (!st.listTexts[lo.list]) continue;
    const ChoiceList& choices = type.lists[lo.list];
    const std::string& given = *st.listTexts[lo.list];
    // An option for a list that the type lacks is an error instead of being ignored, so a user
    // does not believe that it took effect.
    if (choices.entries.empty())
      return std::string(lo.name) + ": type " + std::to_string(opt.type) + " (" + type.listText + ") has no " +
             lo.what + " list; leave the option out";
    // The alias is replaced before the search, while error messages quote the text as the user
    // gave it. "--channels MONO" thus searches for kMonoText.
    const std::string wanted = CanonicalEntryText(lo.list, given);
    int found = -1;
    for (size_t k = 0; k < choices.entries.size(); ++k) {
      if (EqualsIgnoreCase(choices.entries[k], wanted)) {
        found = static_cast<int>(k);
        break;
      }
    }
    if (found < 0)
      return std::string(lo.name) + ": \"" + given + "\" is not offered by type " + std::to_string(opt.type) + " (" +
             type.listText + "); valid values: " + ValidValues(lo.list, choices);
    // What the job gets is the entry's index in the type's list, not its text.
    opt.positions[lo.list] = found;
  }
  return std::nullopt;
}

}  // namespace

const char* ListOptionName(ParamList list) { return kListOptions[list].name; }

// The order of the steps matters: each one uses what those before it settled, and result.ok is set
// explicitly on every way out.
ParseResult ParseOptions(int argc, const char* const* argv) {
  ParseResult result;
  Options& opt = result.options;
  ParseState st{opt, std::nullopt, {}, {}, false};
  // Returns a copy of the result, with the options read so far still in it.
  auto fail = [&](const std::string& message) {
    result.ok = false;
    result.error = message;
    return result;
  };

  if (auto error = ReadArguments(argc, argv, st)) return fail(*error);
  if (opt.mode == Mode::kHelp || opt.mode == Mode::kVersion) {
    result.ok = true;
    return result;
  }
  // Without -t the type keeps the default from Options. A wrong type is reported even with
  // --list-types, because this check comes before that mode returns.
  if (st.typeText && !ParseType(*st.typeText, &opt.type))
    return fail("invalid type \"" + *st.typeText + "\"; valid values: 0 to 10" + TypeList());
  // Returns before the file lists are read, so the catalogue needs no FILE and does not touch
  // stdin.
  if (opt.mode == Mode::kListTypes) {
    result.ok = true;
    return result;
  }
  // Runs only now that all arguments are in, so -0 applies to every list wherever it stood. It
  // must precede the checks for an empty file list, since the names may come from lists alone.
  if (auto error = InsertFileLists(st)) return fail(*error);
  if (opt.files.empty() && !st.fileLists.empty()) return fail("option --files-from: the list names no file");
  if (opt.files.empty()) return fail("no FILE given; name one or more media files to convert");
  // Probing uses no conversion lists, so options such as --vcodec are not checked against the type
  // in this mode. --explain does go on to that check, as its plan depends on the chosen entries.
  if (opt.mode == Mode::kProbe) {
    result.ok = true;
    return result;
  }
  if (auto error = ResolveListPositions(st, opt)) return fail(*error);
  result.ok = true;
  return result;
}

// The type range and several defaults are written out as text here, while ParseType checks against
// kConversionTypeCount. When the number of types changes, this text and the two messages that say
// "0 to 10" have to follow by hand.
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
      << "      --end TIME       trim end hh:mm:ss for every file (default: each file's real end)\n"
      << "      --shape SHAPE    a picture of another shape: fit (whole, black bars; default),\n"
      << "                       fill (cropped to fill the frame) or stretch\n"
      << "  -j, --jobs N       convert (or probe) N files at once; 1: one after another; auto\n"
      << "                       (default): several for audio and frames up to 640x480, else 1\n"
      << "      --decoder-threads N, --encoder-threads N, --video-encoders N, --video-filters N\n"
      << "                       threads of each decoder and video encoder, encoders of one\n"
      << "                       output, filter graphs of one file (default auto: the plan's)\n"
      << "      --explain        print how the job would use the cores, and convert nothing\n"
      << "      --if-exists WHAT an output name already taken: number (default: the next free\n"
      << "                       name, stem(0).ext) or skip (a complete output of the file's\n"
      << "                       range is kept and the file not converted: 跳过)\n"
      << "      --no-verify      do not read each output back before it gets its name\n"
      << "      --list-types     print the conversion types and their lists\n"
      << "      --probe          print each FILE's frame rate, duration and frame size\n"
      << "      --preview        show the live preview in a window of its own\n"
      << "      --files-from LIST  convert the files LIST names too, one per line (- reads stdin)\n"
      << "  -0, --null         the --files-from names end with a NUL byte instead of a newline\n"
      << "  -r, --recursive    a FILE that is a folder: the media files under it (hidden ones\n"
      << "                       left out), their outputs in the same subfolders of DIR\n"
      << "  -q, --quiet        no progress display\n"
      << "  -v, --verbose      print the plan and the media library's messages on stderr\n"
      << "      --json         one JSON object per FILE in place of the result lines\n"
      << "  -h, --help         this text\n"
      << "      --version      print the program's name and version\n"
      << "\n"
      << "List entries match without regard to case; a left-out option keeps the type's default.\n"
      << "One result line per FILE on stdout: STATUS<TAB>SOURCE<TAB>OUTPUT (OUTPUT empty when none\n"
      << "was written); a failed FILE's reason on stderr as SOURCE: REASON. In these lines and in\n"
      << "the --probe lines, TAB, newline, carriage return and backslash in names are written as\n"
      << "\\t, \\n, \\r and \\\\, other control bytes as \\xHH (ESC: \\x1b); printf '%b' turns\n"
      << "them back.\n"
      << "With --json each line is {\"status\", \"source\", \"output\", \"reason\" (failed only),\n"
      << "\"duration\" (source seconds converted), \"output_bytes\", \"seconds\" (taken)}; status is\n"
      << "converted, skipped, failed, stopped or not_started; a name's bytes that are not UTF-8 are\n"
      << "written as \\udc80 to \\udcff.\n"
      << "Exit status: 0 all converted, 1 a file failed, 2 usage error, 128 + the signal when\n"
      << "interrupted (130 SIGINT, 143 SIGTERM, 129 SIGHUP: the current output is finished cleanly,\n"
      << "no further file starts).\n";
  return out.str();
}

std::string VersionText(const std::string& program) { return program + " " + TOVANTA_VERSION + "\n"; }

// One line per type with number, name and extension separated by TABs, then an indented line for
// each list the type has. The entries appear as ResolveListPositions compares them, so they can be
// copied into an option.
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
        // The default entry is put in square brackets, which are not part of its text.
        const bool isDefault = static_cast<int>(k) == choices.defaultIndex;
        out << (isDefault ? "[" : "") << choices.entries[k] << (isDefault ? "]" : "");
      }
      out << '\n';
    }
  }
  return out.str();
}

}  // namespace tovanta::cli
