// The engine log: information, warning and error lines, each with an optional context object.
//
// Lines go to standard error (with the level and the context object's name) unless a capture
// is active; tests install a LogCapture to read exactly what was logged.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace engine {

class SceneObject;

enum class LogLevel { info, warning, error };

struct LogEntry {
  LogLevel level;
  std::string message;
  std::string context;  // name of the context object, empty when none
};

class Log {
 public:
  static void info(const std::string& message, const SceneObject* context = nullptr);
  static void warning(const std::string& message, const SceneObject* context = nullptr);
  static void error(const std::string& message, const SceneObject* context = nullptr);
  static void write(LogLevel level, const std::string& message, const SceneObject* context = nullptr);

  // Lines below this level are not printed (captures still see everything). Default: info.
  static void setPrintLevel(LogLevel level);
  static void setQuiet(bool quiet);  // print nothing at all
};

// printf-style formatting into a std::string.
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// While alive, every log line is recorded here (and still printed when `echo` is set).
class LogCapture {
 public:
  explicit LogCapture(bool echo = false);
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  const std::vector<LogEntry>& entries() const { return entries_; }
  // Entries of a level whose message contains `needle`.
  int count(LogLevel level, const std::string& needle = "") const;
  bool contains(const std::string& needle) const;
  void clear() { entries_.clear(); }

 private:
  friend class Log;
  std::vector<LogEntry> entries_;
  bool echo_;
  LogCapture* previous_;
};

}  // namespace engine
