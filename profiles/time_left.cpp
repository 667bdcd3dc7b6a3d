#include "profiles/time_left.h"

#include <algorithm>
#include <cmath>

namespace tovanta {

void TimeLeftEstimator::Reset() {
  m_samples.clear();
  m_moved = false;
  m_rate.reset();
}

std::optional<double> TimeLeftEstimator::Update(double wallSeconds, double secondsDone, double secondsTotal) {
  m_rate.reset();
  if (!std::isfinite(wallSeconds) || !std::isfinite(secondsDone) || !std::isfinite(secondsTotal)) return std::nullopt;
  const bool totalKnown = secondsTotal > 0.0;
  if (totalKnown && secondsDone >= secondsTotal) return 0.0;

  // A clock that went back or a count that went down starts the measurement afresh.
  if (!m_samples.empty() && (wallSeconds < m_samples.back().wall || secondsDone < m_samples.back().done)) Reset();
  // Until the first seconds are converted (the first file being opened) only the newest
  // tick is kept: the measurement starts when the conversion does.
  if (!m_moved) {
    if (!m_samples.empty() && secondsDone > m_samples.back().done) m_moved = true;
    else m_samples.clear();
  }
  m_samples.push_back({wallSeconds, secondsDone});
  // The oldest tick kept is the newest one at least a window old.
  const double windowStart = wallSeconds - m_settings.windowSeconds;
  while (m_samples.size() >= 2 && m_samples[1].wall <= windowStart) m_samples.pop_front();

  const Sample& first = m_samples.front();
  const double span = wallSeconds - first.wall;
  if (!m_moved || span < m_settings.minimumSpanSeconds) return std::nullopt;
  m_rate = (secondsDone - first.done) / span;
  if (!totalKnown || !(*m_rate > 0.0)) return std::nullopt;
  const double left = (secondsTotal - secondsDone) / *m_rate;
  if (!(left <= m_settings.maximumSecondsLeft)) return std::nullopt;
  return std::max(left, 0.0);
}

}  // namespace tovanta
