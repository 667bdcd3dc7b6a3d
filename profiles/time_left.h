// The time a job has left, from the rate at which it converts source seconds. The rate is
// measured over a sliding window of the last ticks, so that a slow first file, a file
// that failed at once or a change in the number of files at once settles within it.
#pragma once

#include <deque>
#include <optional>

namespace tovanta {

class TimeLeftEstimator {
 public:
  struct Settings {
    double windowSeconds = 15.0;       // the rate is measured over the last this many seconds
    double minimumSpanSeconds = 3.0;   // no rate before the conversion has run this long
    // Beyond this the figure means nothing (a near stall): unknown.
    double maximumSecondsLeft = 9999.0 * 3600.0;
  };

  TimeLeftEstimator() = default;
  explicit TimeLeftEstimator(const Settings& settings) : m_settings(settings) {}

  // One tick: a steady wall clock in seconds (any origin), the source seconds converted so
  // far and the job's total of them (0: unknown). The seconds left, never negative and 0
  // once everything is converted; nothing while no rate has been measured yet, the total
  // is unknown, nothing moved within the window, or the figure would be absurd.
  std::optional<double> Update(double wallSeconds, double secondsDone, double secondsTotal);
  // The rate the last Update measured, source seconds per wall second (0 in a stall);
  // none before there is a measurement.
  std::optional<double> Rate() const { return m_rate; }
  // Forgets every tick (a new job).
  void Reset();

 private:
  struct Sample {
    double wall;
    double done;
  };
  Settings m_settings;
  std::deque<Sample> m_samples;  // oldest first, spanning about the window
  bool m_moved = false;          // the seconds done have moved since the first tick
  std::optional<double> m_rate;
};

}  // namespace tovanta
