/*
 * Turns a curve description into a table of heights and reads randomly disturbed values from it.
 * FromText looks the text up in a shared cache; on a miss it resets the object, parses the control
 * points, builds the table and stores a copy. Evaluate follows the cubic pieces by parameter and
 * BuildTable resamples them by x, so Sample and SampleVariation need only the table and the range
 * fields.
 */
#include "tree/BezierSpline.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <map>

#include "core/TextNumbers.h"
#include "tree/TreeRandom.h"

namespace {

std::map<std::string, BezierSpline>& Cache() {
  static std::map<std::string, BezierSpline> cache;
  return cache;
}

// White-space separated tokens of at most 255 characters; stops at the end of the text.
class SplineTokens {
 public:
  explicit SplineTokens(const std::string& text) : m_text(text) {}
  bool Next(std::string& token) {
    while (m_pos < m_text.size() && std::isspace(static_cast<unsigned char>(m_text[m_pos]))) ++m_pos;
    if (m_pos >= m_text.size()) return false;
    const size_t start = m_pos;
    while (m_pos < m_text.size() && !std::isspace(static_cast<unsigned char>(m_text[m_pos]))) ++m_pos;
    // A longer run is cut here, but m_pos has already passed all of it, so the rest does not come
    // back as another token.
    token.assign(m_text, start, std::min<size_t>(m_pos - start, 255));
    return true;
  }
  bool Number(float& value) {
    std::string token;
    if (!Next(token)) return false;
    return ParseFiniteFloat(token, value);
  }

 private:
  const std::string& m_text;
  size_t m_pos = 0;
};

CVec LerpPoint(const CVec& a, const CVec& b, float f) { return a + (b - a) * f; }

}  // namespace

void BezierSpline::FromText(const std::string& text) {
  auto& cache = Cache();
  auto found = cache.find(text);
  if (found != cache.end()) {
    *this = found->second;
    return;
  }
  *this = BezierSpline();
  // A parse that stops early keeps what it has read so far, and that result is tabled and cached
  // like a complete one.
  Parse(text);
  BuildTable(kTableSize);
  cache.emplace(text, *this);
}

void BezierSpline::Parse(const std::string& text) {
  SplineTokens tokens(text);
  std::string token;
  if (!tokens.Next(token) || token != "BezierSpline") return;
  if (!tokens.Number(m_fMin) || !tokens.Number(m_fMax) || !tokens.Number(m_fVariance)) return;
  if (!tokens.Next(token) || token[0] != '{') return;
  if (!tokens.Next(token)) return;
  const int count = std::atoi(token.c_str());
  for (int i = 0; i < count; ++i) {
    float v[5];
    for (float& f : v)
      if (!tokens.Number(f)) return;
    AddControlPoint(CVec(v[0], v[1]), CVec(v[2], v[3]), v[4]);
  }
}

void BezierSpline::AddControlPoint(const CVec& point, const CVec& tangent, float length) {
  const CVec t = tangent.Normalized();
  if (!m_vPoints.empty()) {
    // The first point adds one handle; each later one adds its predecessor's outgoing handle, its
    // own incoming handle and itself. Piece i is therefore entries 3i to 3i + 3, the layout
    // Evaluate indexes.
    m_vHandles.push_back(m_vPoints.back() + m_vTangents.back() * m_vLengths.back());
    m_vHandles.push_back(point - t * length);
  }
  m_vPoints.push_back(point);
  m_vHandles.push_back(point);
  m_vTangents.push_back(t);
  m_vLengths.push_back(length);
}

CVec BezierSpline::Evaluate(float t) const {
  const int n = static_cast<int>(m_vPoints.size());
  if (n <= 1) return CVec(0.0f, 0.0f);
  t = std::fmin(std::fmax(t, 0.0f), 1.0f);
  const float x = t * static_cast<float>(n - 1);
  // With three points, t = 0.75 gives x = 1.5: piece 1, halfway along. At t = 1 no piece starts at
  // i, so the last point is returned.
  const int i = static_cast<int>(x);
  const float f = x - std::trunc(x);
  if (i >= n - 1) return m_vPoints.back();
  const CVec* h = &m_vHandles[3 * i];
  const CVec a = LerpPoint(h[0], h[1], f), b = LerpPoint(h[1], h[2], f), c = LerpPoint(h[2], h[3], f);
  const CVec d = LerpPoint(a, b, f), e = LerpPoint(b, c, f);
  return LerpPoint(d, e, f);
}

void BezierSpline::BuildTable(int n) {
  m_vTable.clear();
  if (m_vPoints.empty() || n < 2) return;
  std::vector<CVec> s(n);
  for (int k = 0; k < n; ++k) s[k] = Evaluate(static_cast<float>(k) / static_cast<float>(n));
  m_vTable.resize(n, CVec(0.0f, 0.0f));
  m_vTable[0] = m_vPoints.front();
  m_vTable[n - 1] = m_vPoints.back();
  int d = 0;
  for (int k = 1; k <= n - 2; ++k) {
    const float c = static_cast<float>(k) / static_cast<float>(n);
    for (int e = d; e <= n - 2; ++e) {
      // The search resumes at the previous hit because c only grows. Samples (0.2, 0.4) and (0.3,
      // 0.6) with c = 0.25 give the height 0.5.
      if (s[e][0] <= c && c < s[e + 1][0]) {
        d = e;
        break;
      }
    }
    const float width = s[d + 1][0] - s[d][0];
    // Two samples at one x (always so for a single point) take the lower sample's height.
    const float y = width == 0.0f ? s[d][1] : s[d][1] + (s[d + 1][1] - s[d][1]) * (c - s[d][0]) / width;
    m_vTable[k] = CVec(c, y);
  }
}

float BezierSpline::Sample(float x) const {
  if (m_vTable.size() != static_cast<size_t>(kTableSize)) return 0.0f;
  x = std::fmin(std::fmax(x, 0.0f), 1.0f);
  constexpr float h = 0.002004008f;
  const int k = static_cast<int>(x * 499.0f);
  float y;
  // At x = 1 the index is the last entry, and interpolating would read one past the table.
  if (k >= 499) {
    y = m_vTable[499][1];
  } else {
    y = m_vTable[k][1] + (m_vTable[k + 1][1] - m_vTable[k][1]) * (x - static_cast<float>(k) * h) / h;
  }
  CRandom random;
  return m_fMin + (m_fMax - m_fMin) * y + random.Uniform(-m_fVariance, m_fVariance);
}

float BezierSpline::SampleVariation(float x) const {
  if (m_vTable.size() != static_cast<size_t>(kTableSize)) return 0.0f;
  x = std::fmin(std::fmax(x, 0.0f), 1.0f);
  // Takes the nearest entry without interpolation. The height scales the spread of the draw, and
  // m_fMin and m_fMax play no part.
  const float y = m_vTable[static_cast<int>(x * 499.0f + 0.5f)][1];
  CRandom random;
  return random.Uniform(-m_fVariance * y, m_fVariance * y);
}

void ClearSplineCache() { Cache().clear(); }
size_t SplineCacheSize() { return Cache().size(); }
