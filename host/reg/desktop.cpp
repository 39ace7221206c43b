// A registered URL protocol as a desktop entry (Exec quoting as the
// desktop entry format requires, the x-scheme-handler MIME type).
#include <string>
#include <vector>

#include "host/reg/backend.h"

namespace host::reg {
namespace {

bool SchemeIsSafe(const std::string& s) {
  // RFC 3986 scheme characters: it becomes part of a file name and of a
  // MIME type handed to another program.
  if (s.empty() || !std::isalpha((unsigned char)s[0])) return false;
  for (char c : s)
    if (!std::isalnum((unsigned char)c) && c != '+' && c != '-' && c != '.') return false;
  return true;
}

bool HasControl(const std::string& s) {
  for (unsigned char c : s)
    if (c < 0x20 || c == 0x7f) return true;
  return false;
}

// One argument of an Exec line. The link placeholder becomes %u; any other
// "%" is doubled; arguments with reserved characters are quoted, and the
// characters that stay special inside quotes are escaped twice (once for
// the quoting, once for the file's string escapes).
std::string ExecArgument(const std::string& arg) {
  if (arg == "%1") return "%u";
  static const std::string kReserved = " \t\"'\\><~|&;$*?#()`";
  bool quote = arg.empty() || arg.find_first_of(kReserved) != std::string::npos;
  std::string out;
  for (char c : arg) {
    if (c == '%') {
      out += "%%";
    } else if (quote && (c == '"' || c == '`' || c == '$')) {
      out += "\\\\";
      out += c;
    } else if (quote && c == '\\') {
      out += "\\\\\\\\";
    } else {
      out += c;
    }
  }
  return quote ? "\"" + out + "\"" : out;
}

// Name= and other plain string values: backslashes escaped.
std::string StringValue(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '\\') out += '\\';
    out += c;
  }
  return out;
}

}  // namespace

std::vector<std::string> SplitCommandLine(const std::string& command) {
  std::vector<std::string> args;
  std::string cur;
  bool inQuotes = false, any = false;
  for (char c : command) {
    if (c == '"') {
      inQuotes = !inQuotes;
      any = true;
    } else if (c == ' ' && !inQuotes) {
      if (any) args.push_back(cur);
      cur.clear();
      any = false;
    } else {
      cur += c;
      any = true;
    }
  }
  if (any) args.push_back(cur);
  return args;
}

std::vector<std::string> SplitOpenCommand(const std::string& command, const std::string& program) {
  // The program's path may hold quotes and blanks of its own (a folder
  // named so): where it opens the command in quotes it is one argument,
  // whatever it holds, and only the switches after it are split.
  std::string quoted = "\"" + program + "\"";
  if (program.empty() || command.compare(0, quoted.size(), quoted) != 0 ||
      (command.size() > quoted.size() && command[quoted.size()] != ' '))
    return SplitCommandLine(command);
  std::vector<std::string> args{program};
  for (const std::string& a : SplitCommandLine(command.substr(quoted.size()))) args.push_back(a);
  return args;
}

bool MakeDesktopEntry(const std::string& scheme, const std::string& label, const std::string& command,
                      TDesktopEntry* entry, const std::string& program) {
  std::vector<std::string> args = SplitOpenCommand(command, program);
  if (!SchemeIsSafe(scheme) || HasControl(label) || HasControl(command) || args.empty() || args[0].empty())
    return false;
  std::string exec;
  for (const std::string& a : args) exec += (exec.empty() ? "" : " ") + ExecArgument(a);
  entry->scheme = scheme;
  entry->fileName = "skyvolt-" + scheme + ".desktop";
  entry->text = "[Desktop Entry]\n"
                "Type=Application\n"
                "Name=" + StringValue(label) + "\n"
                "Exec=" + exec + "\n"
                "NoDisplay=true\n"
                "Terminal=false\n"
                "MimeType=x-scheme-handler/" + scheme + ";\n";
  return true;
}

}  // namespace host::reg
