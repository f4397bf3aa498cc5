// The three analytics services the game reports to: the social SDK (named app events with a
// parameter dictionary), the game-analytics SDK (progression and design events) and the
// publisher SDK (a level handle with start, complete and fail).
//
// No network is used. Each service appends one JSON object per line to its own file in
// "<data folder>/analytics/", flushed at once, and keeps the same records in memory for tests:
//   social.jsonl          {"t": s, "event": name, "value": null, "params": {...}}
//   game-analytics.jsonl  {"t": s, "kind": "progression", "status": "start", "id": id}
//                         {"t": s, "kind": "design", "id": id, "fields": {...}, "merge": false}
//   publisher.jsonl       {"t": s, "level": n, "op": "start"}
// "t" is the real time of the framework's world in seconds. A file that cannot be written is
// reported once as an error; the records stay in memory and play goes on.
#pragma once

#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace engine::services {

using OrderedJson = nlohmann::ordered_json;

// One value of a report's parameters: integers, texts, booleans or floats.
using ParamValue = std::variant<std::monostate, int, std::string, bool, float>;

// The text form of a value: integers in decimal, booleans "True"/"False", floats in their
// shortest usual form ("2.3"), nothing for a missing value.
std::string textOf(const ParamValue& value);

// A parameter dictionary that keeps the order in which entries were added.
class Params {
 public:
  using Entry = std::pair<std::string, ParamValue>;
  Params() = default;
  Params(std::initializer_list<Entry> entries);

  // Adds a new key; false (and nothing changed) when the key is already there.
  bool add(const std::string& key, ParamValue value);
  // Adds or replaces.
  void set(const std::string& key, ParamValue value);
  const ParamValue* find(const std::string& key) const;
  bool contains(const std::string& key) const { return find(key) != nullptr; }
  void clear() { entries_.clear(); }
  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  auto begin() const { return entries_.begin(); }
  auto end() const { return entries_.end(); }

  OrderedJson toJson() const;

 private:
  std::vector<Entry> entries_;
};

// Appends JSON lines to one file of the analytics folder.
class AnalyticsLog {
 public:
  explicit AnalyticsLog(std::string fileName) : fileName_(std::move(fileName)) {}
  ~AnalyticsLog();
  AnalyticsLog(const AnalyticsLog&) = delete;
  AnalyticsLog& operator=(const AnalyticsLog&) = delete;

  void append(OrderedJson record);
  const std::vector<OrderedJson>& records() const { return records_; }
  // Full path of the file (in the data folder in use now).
  std::string path() const;
  // Closes the file and forgets the records (a new data folder, a new test).
  void reset();

 private:
  std::string fileName_;
  std::vector<OrderedJson> records_;
  std::FILE* file_ = nullptr;
  std::string openPath_;
  bool failed_ = false;  // reported once; no further attempts until reset
};

// Seconds stamped into records (0 while no clock is set). The framework sets its world's real
// time, with the world as `owner`; clearAnalyticsClock forgets the clock only if `owner` set it.
void setAnalyticsClock(std::function<double()> clock, const void* owner = nullptr);
void clearAnalyticsClock(const void* owner);
double analyticsTime();

// ---- the social SDK

struct SocialInitOptions {
  std::string appId;
  std::optional<std::string> clientToken;
  bool cookie = true;
  bool logging = true;
  bool status = true;
  bool xfbml = false;
  bool frictionlessRequests = true;
  std::optional<std::string> authResponse;
  std::string javascriptSDKLocale = "en_US";
  std::function<void(bool)> onHideUnity;
  std::function<void()> onInitComplete;
};

class SocialSdk {
 public:
  static SocialSdk& instance();
  // Initialises the SDK (again, when called again: the last options win).
  void init(SocialInitOptions options);
  bool initialized() const { return initCount_ > 0; }
  int initCount() const { return initCount_; }
  const SocialInitOptions& options() const { return options_; }

  // A named app event; `valueToSum` is written as null when absent.
  void logAppEvent(const std::string& name, std::optional<float> valueToSum, const Params& params);
  const std::vector<OrderedJson>& records() const { return log_.records(); }
  void reset();

 private:
  SocialSdk() : log_("social.jsonl") {}
  AnalyticsLog log_;
  SocialInitOptions options_;
  int initCount_ = 0;
};

// ---- the game-analytics SDK

enum class ProgressionStatus { start, complete, fail };
const char* progressionStatusName(ProgressionStatus status);

class GameAnalyticsSdk {
 public:
  static GameAnalyticsSdk& instance();
  void initialize() { ++initCount_; }
  bool initialized() const { return initCount_ > 0; }
  int initCount() const { return initCount_; }

  void newProgressionEvent(ProgressionStatus status, const std::string& progressionId);
  void newDesignEvent(const std::string& eventId, const Params& customFields, bool mergeFields);
  const std::vector<OrderedJson>& records() const { return log_.records(); }
  void reset();

 private:
  GameAnalyticsSdk() : log_("game-analytics.jsonl") {}
  AnalyticsLog log_;
  int initCount_ = 0;
};

// ---- the publisher SDK

class PublisherSdk;

// A level's progression handle, given by PublisherSdk::level.
class PublisherLevel {
 public:
  int level() const { return level_; }
  void start();
  void complete();
  void fail();

 private:
  friend class PublisherSdk;
  explicit PublisherLevel(int level) : level_(level) {}
  void report(const char* op);
  int level_;
};

class PublisherSdk {
 public:
  static PublisherSdk& instance();
  // The handle of a one-based level number.
  PublisherLevel level(int levelNumber) { return PublisherLevel(levelNumber); }
  const std::vector<OrderedJson>& records() const { return log_.records(); }
  void reset();

 private:
  friend class PublisherLevel;
  PublisherSdk() : log_("publisher.jsonl") {}
  AnalyticsLog log_;
};

// Resets all three services (records, init counts, open files).
void resetAnalytics();

}  // namespace engine::services
