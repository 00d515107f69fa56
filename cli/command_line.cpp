#include "cli/command_line.h"

#include "cli/transcode_job.h"

#include <array>
#include <charconv>
#include <utility>

namespace quorlane::cli {
namespace {

constexpr std::array<std::pair<const char*, int32_t>, 7> kTargets{{
    {"mpeg1", 0},
    {"vcd", 1},
    {"mpeg2", 2},
    {"svcd", 3},
    {"dvd", 4},
    {"avi", kTargetAvi},
    {"divx", kTargetDivx},
}};

std::optional<int32_t> targetNamed(const std::string& name) {
  for (const auto& [text, value] : kTargets) {
    if (name == text) return value;
  }
  return std::nullopt;
}

ParseResult usageError(std::string text) { return ParseResult{std::nullopt, std::move(text)}; }

// A whole decimal number of at least 1.
std::optional<int32_t> countNamed(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  int32_t count = 0;
  const char* end = text->data() + text->size();
  const auto [stop, error] = std::from_chars(text->data(), end, count);
  if (error != std::errc() || stop != end || count < 1) return std::nullopt;
  return count;
}

}  // namespace

ParseResult parseCommandLine(const std::vector<std::string>& arguments) {
  Options options;
  bool info = false;
  bool conversionOption = false;
  std::vector<std::string> files;
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    const auto value = [&]() -> std::optional<std::string> {
      if (i + 1 >= arguments.size()) return std::nullopt;
      return arguments[++i];
    };
    if (argument == "-h" || argument == "--help") {
      options.mode = Options::Mode::Help;
      return ParseResult{options, {}};
    } else if (argument == "--info") {
      info = true;
    } else if (argument == "-t" || argument == "--target") {
      const auto name = value();
      if (!name) return usageError("option " + argument + " needs a target");
      const auto target = targetNamed(*name);
      if (!target) return usageError("unknown target '" + *name + "' (mpeg1, vcd, mpeg2, svcd, dvd, avi or divx)");
      options.target = *target;
      conversionOption = true;
    } else if (argument == "--quality") {
      const auto mode = value();
      if (!mode || (*mode != "high" && *mode != "standard"))
        return usageError("option --quality needs high or standard");
      options.qualityMode = *mode == "high" ? 1 : 0;
      conversionOption = true;
    } else if (argument == "--ntsc") {
      options.pal = false;
      conversionOption = true;
    } else if (argument == "-o" || argument == "--output") {
      const auto path = value();
      if (!path || path->empty()) return usageError("option " + argument + " needs a file name");
      options.output = *path;
      conversionOption = true;
    } else if (argument == "--keep-size") {
      options.keepSize = true;
      conversionOption = true;
    } else if (argument == "-j" || argument == "--jobs") {
      const auto count = countNamed(value());
      if (!count) return usageError("option " + argument + " needs a number of at least 1");
      options.jobs = *count;
      conversionOption = true;
    } else if (argument == "-v" || argument == "--verbose") {
      options.verbose = true;
    } else if (argument == "-q" || argument == "--quiet") {
      options.quiet = true;
    } else if (argument == "--") {
      files.insert(files.end(), arguments.begin() + static_cast<ptrdiff_t>(i) + 1, arguments.end());
      break;
    } else if (argument.size() > 1 && argument[0] == '-') {
      return usageError("unknown option " + argument);
    } else {
      files.push_back(argument);
    }
  }
  if (files.empty()) return usageError(info ? "--info needs a file" : "no input file");
  if (info && files.size() > 1) return usageError("--info takes one file");
  if (info && conversionOption) return usageError("--info takes no conversion options");
  options.input = files.front();
  options.inputs = std::move(files);
  options.mode = info ? Options::Mode::Info : Options::Mode::Convert;
  return ParseResult{options, {}};
}

std::string usageText(const std::string& program) {
  return "Usage: " + program +
         " [-t mpeg1|vcd|mpeg2|svcd|dvd|avi|divx] [--ntsc] [--keep-size] [--quality high|standard]\n"
         "       [-o OUTPUT] [-j N] [-v] [-q] INPUT...\n"
         "       " +
         program +
         " --info FILE\n"
         "Converts an AVI file to an MPEG program stream (DVD, PAL unless chosen otherwise); for vcd, svcd\n"
         "and dvd any video file, fitted to the disc's picture size, rate and sound.\n"
         "  -t, --target TARGET  mpeg1, vcd, mpeg2, svcd or dvd (default dvd); avi (\"ALL to AVI\": any file to\n"
         "                       Motion JPEG and PCM, MOV/MP4/SWF through Pellucor) or divx (\"ALL to DivX\":\n"
         "                       any file but MOV/SWF to MPEG-4 and MP3)\n"
         "      --ntsc           the NTSC variant of the target (default PAL)\n"
         "      --keep-size      do not fit the input to the disc standard (AVI input only)\n"
         "      --quality MODE   high: a better picture at the same rate, slower; standard (default)\n"
         "  -o, --output FILE    the output file (default: the input name with .mpg in place of its extension;\n"
         "                       for avi and divx the whole input name followed by .avi); with several\n"
         "                       inputs an existing folder that takes the outputs under those file names\n"
         "  -j, --jobs N         with several inputs, run N conversions at a time, each in a process of\n"
         "                       its own (default 1); a failed one does not stop the others\n"
         "  -v, --verbose        show the engine's messages\n"
         "  -q, --quiet          show no progress\n"
         "      --info FILE      describe a media file\n"
         "  -h, --help           show this text\n"
         "Exit codes: 0 done, 1 the conversion failed, 2 usage error, 3 the input cannot be opened,\n"
         "130 stopped with Ctrl-C, 143 with SIGTERM, 129 with SIGHUP. With several inputs the worst job's\n"
         "code, worst first: 128 and above (a job ended by a signal), 3, 2, 1, 0; a stopped batch exits with\n"
         "128 plus its signal.\n";
}

std::string targetName(int32_t target) {
  for (const auto& [text, value] : kTargets) {
    if (value == target) return text;
  }
  return {};
}

bool fitsToTarget(const Options& options) {
  return !options.keepSize && (options.target == 1 || options.target == 3 || options.target == 4);
}

}  // namespace quorlane::cli
