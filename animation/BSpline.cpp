// B-spline evaluation of degrees 0 to 3 and the sampling window around a knot.
#include <cmath>
#include <cstring>

#include "animation/Curve.h"

namespace animation {

// Evaluates B-splines at a time t and gathers the knots and controls that an evaluation needs.
// GrannyBuildBSplineWindow returns pointers to slot i with d slots in front of it, d being the
// degree, which is the layout the evaluators expect: they read controls P[-d] to P[0] and, above
// degree 0, knots K[-d] to K[d-1]. Weights turns t into basis weights, Evaluate blends the
// controls with them, and the public evaluators can normalise the result. Where a window runs past
// an end of the curve, its slots are filled from the neighbouring curve, identity values or
// repeated end knots.
float VectorSquaredLength(const float* values, int32_t n) {
  float sum = 0;
  int32_t i = 0;
  for (; i + 8 <= n; i += 8)
    for (int k = 0; k < 8; ++k) sum += values[i + k] * values[i + k];
  for (; i + 4 <= n; i += 4)
    for (int k = 0; k < 4; ++k) sum += values[i + k] * values[i + k];
  for (; i < n; ++i) sum += values[i] * values[i];
  return sum;
}

float VectorLength(const float* values, int32_t n) { return std::sqrt(VectorSquaredLength(values, n)); }

void ScaleVector(float* values, float factor, int32_t n) {
  for (int32_t i = 0; i < n; ++i) values[i] *= factor;
}

namespace {

// Basis weights of the control points P[-d] ... P[0] at t.
void Weights(int32_t degree, const float* K, float t, float* w) {
  // t belongs to the interval from K[-1] to K[0], and the knots used in each divisor must differ.
  // The weights add up to 1. Degree 2 with knots 0, 1, 2, 3 and t = 1.5 gives a = 0.75, b = 0.5, c
  // = 0.875 and e = 0.125, hence weights 0.125, 0.75 and 0.125.
  switch (degree) {
    case 0:
      w[0] = 1;
      break;
    case 1: {
      float u = (t - K[-1]) / (K[0] - K[-1]);
      w[0] = 1 - u;
      w[1] = u;
      break;
    }
    case 2: {
      float a = (t - K[-2]) / (K[0] - K[-2]);
      float b = (t - K[-1]) / (K[0] - K[-1]);
      float c = a + b - a * b;
      float e = (t - K[-1]) / (K[1] - K[-1]) * b;
      w[0] = 1 - c;
      w[1] = c - e;
      w[2] = e;
      break;
    }
    default: {
      float f = (t - K[-1]) / (K[0] - K[-1]);
      float g = (t - K[-2]) / (K[0] - K[-2]);
      float e = (t - K[-3]) / (K[0] - K[-3]);
      float h = (1 - f) * g;
      float q = (1 - g) * (1 - f);
      float b = (t - K[-2]) / (K[1] - K[-2]);
      float d = (t - K[-1]) / (K[1] - K[-1]);
      float l = (1 - d) * f;
      float x = (t - K[-1]) / (K[2] - K[-1]);
      w[0] = (1 - e) * q;
      w[1] = h * (1 - b) + q * e + l * (1 - b);
      w[2] = (l + h) * b + (1 - x) * d * f;
      w[3] = d * f * x;
      break;
    }
  }
}

void Evaluate(int32_t degree, int32_t dimension, const float* K, const float* P, float t, float* result) {
  float w[4];
  Weights(degree, K, t, w);
  for (int32_t j = 0; j < dimension; ++j) {
    float v = 0;
    for (int32_t i = 0; i <= degree; ++i) v += w[i] * P[static_cast<int64_t>(i - degree) * dimension + j];
    result[j] = v;
  }
}

bool InTable(int32_t dimension) { return dimension == 1 || dimension == 2 || dimension == 3 || dimension == 4 || dimension == 9; }

}  // namespace

void GrannyEvaluateBSplinePlain(int32_t degree, int32_t dimension, const float* K, const float* P, float t,
                                float* result) {
  Evaluate(degree, dimension, K, P, t, result);
}

void GrannyEvaluateBSplineNormalized(int32_t degree, int32_t dimension, const float* K, const float* P, float t,
                                     float* result) {
  Evaluate(degree, dimension, K, P, t, result);
  // At degree 0 the result is the control itself, which is passed on unscaled.
  if (degree == 0) return;
  if (dimension == 3) {
    // One Newton step towards 1/length, without a root or division. It is accurate only near unit
    // length: length 0.98 gives s = 1.0198 and a new length of about 0.9994.
    float s = (3.0f - VectorSquaredLength(result, 3)) * 0.5f;
    ScaleVector(result, s, 3);
  } else if (dimension == 4) {
    float squared = VectorSquaredLength(result, 4);
    // Opposed controls can blend to zero, which is left as it is instead of being divided by.
    if (squared > 0) ScaleVector(result, 1.0f / std::sqrt(squared), 4);
  }
}

void GrannyEvaluateBSpline(int32_t degree, int32_t dimension, bool normalize, const float* K, const float* P, float t,
                           float* result) {
  // A bad degree is logged and leaves result unwritten.
  if (degree < 0 || degree > 3) {
    ANIM_PARAMETER_CHECK(BSplineLogMessage);
    return;
  }
  bool tableEntry = InTable(dimension) && (!normalize || degree == 0 || dimension == 3 || dimension == 4);
  if (tableEntry) {
    if (normalize)
      GrannyEvaluateBSplineNormalized(degree, dimension, K, P, t, result);
    else
      GrannyEvaluateBSplinePlain(degree, dimension, K, P, t, result);
    return;
  }
  Evaluate(degree, dimension, K, P, t, result);
  if (normalize) {
    float squared = VectorSquaredLength(result, dimension);
    if (squared > 0) ScaleVector(result, 1.0f / std::sqrt(squared), dimension);
  }
}

// q and -q are the same rotation, but blending between opposite signs takes the long way round.
// Each quaternion is compared with its already corrected predecessor; the first is compared with
// zeros and so never flips.
void GrannyMakeQuaternionsContinuous(int32_t count, float* q) {
  float previous[4] = {0, 0, 0, 0};
  for (int32_t i = 0; i < count; ++i) {
    float* x = q + 4 * i;
    if (x[0] * previous[0] + x[1] * previous[1] + x[2] * previous[2] + x[3] * previous[3] < 0)
      for (int c = 0; c < 4; ++c) x[c] = -x[c];
    std::memcpy(previous, x, sizeof(previous));
  }
}

namespace {

// The last knot of a repeated curve coincides with the first of the next pass, so it is left out
// of the count. A single knot still counts as one.
int32_t LoopLength(const granny_curve2* curve) {
  int32_t n = CurveKnotCount(curve);
  return n > 1 ? n - 1 : n;
}

void CopySlot(float* knots, float* controls, int32_t dimension, int32_t to, int32_t from) {
  knots[to] = knots[from];
  std::memcpy(controls + static_cast<int64_t>(to) * dimension, controls + static_cast<int64_t>(from) * dimension,
              4 * static_cast<size_t>(dimension));
}

void Identity(float* controls, int32_t dimension, int32_t slot, const float* identity) {
  float* out = controls + static_cast<int64_t>(slot) * dimension;
  if (identity)
    std::memcpy(out, identity, 4 * static_cast<size_t>(dimension));
  else
    std::memset(out, 0, 4 * static_cast<size_t>(dimension));
}

}  // namespace

// Returns false when the window lies wholly inside the curve and true when it had to be completed
// at an end. The outputs may point into the curve's own arrays or into the caller's buffers, so
// both must outlive their use. The buffers need room for W knots and W times dimension floats.
bool GrannyBuildBSplineWindow(int32_t dimension, const granny_curve2* before, const granny_curve2* curve,
                              const granny_curve2* after, float stepBefore, float offsetAfter, float stepAfter,
                              int32_t i, float* knotBuffer, float* controlBuffer, const float** knotsOut,
                              const float** controlsOut, const float* identity) {
  int32_t d = GrannyCurveGetDegree(curve);
  int32_t W = d == 0 ? 1 : 2 * d;
  int32_t N = CurveKnotCount(curve);
  // With a following curve, this curve's last knot is dropped and the first knot of the follower
  // stands in for it.
  int32_t U = (N > 0 && after) ? N - 1 : N;
  int32_t s = i - d;
  if (s >= 0 && s + W <= U) {
    // Float arrays are used in place only when they are float-aligned: file data may put them anywhere,
    // and misaligned ones are copied into the window like any other format.
    if (curve_data_DaK32fC32f* data = GrannyCurveGetFloatData(curve)) {
      float* knots = LoadAt<float*>(&data->Knots);
      float* controls = LoadAt<float*>(&data->Controls);
      if (reinterpret_cast<uintptr_t>(knots) % alignof(float) == 0 &&
          reinterpret_cast<uintptr_t>(controls) % alignof(float) == 0) {
        *knotsOut = knots + i;
        *controlsOut = controls + static_cast<int64_t>(i) * dimension;
        return false;
      }
    }
    GrannyCurveExtractKnotValues(curve, s, W, knotBuffer, controlBuffer, identity);
    *knotsOut = knotBuffer + d;
    *controlsOut = controlBuffer + static_cast<int64_t>(d) * dimension;
    return false;
  }
  *knotsOut = knotBuffer + d;
  *controlsOut = controlBuffer + static_cast<int64_t>(d) * dimension;
  int32_t pre = s < 0 ? -s : 0;
  if (pre > W) pre = W;
  int32_t first = s > 0 ? s : 0;
  int32_t count = W - pre;
  bool pastEnd = first + count > U;
  if (pastEnd) count = U - first;
  if (count > 0) GrannyCurveExtractKnotValues(curve, first, count, knotBuffer + pre,
                                              controlBuffer + static_cast<int64_t>(pre) * dimension, identity);
  // An i far past the end makes the count negative: U = 5, degree 2 and i = 9 give first = 7 and
  // count = -2.
  if (count < 0) count = 0;
  // The last two knots taken may be equal, and Weights divides by the differences between knots.
  if (pastEnd && count >= 2 && knotBuffer[pre + count - 1] == knotBuffer[pre + count - 2])
    knotBuffer[pre + count - 1] += 1e-5f;

  if (count == 0) {
    // Nothing of the curve lies in the window: it holds the curve's last usable knot, or the identity.
    if (N > 0) {
      // A one-knot curve with a follower has U = 0, so its only knot is used after all.
      int32_t k = U > 0 ? U - 1 : 0;
      GrannyCurveExtractKnotValues(curve, k, 1, knotBuffer + pre, controlBuffer + static_cast<int64_t>(pre) * dimension,
                                   identity);
    } else {
      knotBuffer[pre < W ? pre : W - 1] = 0;
      Identity(controlBuffer, dimension, pre < W ? pre : W - 1, identity);
    }
    if (pre >= W) pre = W - 1;
    count = 1;
  }

  // Slots before the curve.
  for (int32_t j = pre - 1; j >= 0; --j) {
    // Without a previous curve the first slot is repeated, knot time included.
    if (!before) {
      CopySlot(knotBuffer, controlBuffer, dimension, j, pre);
    } else if (GrannyCurveIsIdentity(before) || CurveKnotCount(before) == 0) {
      // An identity curve has no knot times to read, so slots are spaced stepBefore apart: from a
      // first knot at 0 with step 2 they get -2, then -4.
      knotBuffer[j] = knotBuffer[pre] - static_cast<float>(pre - j) * stepBefore;
      Identity(controlBuffer, dimension, j, identity);
    }
  }
  // Walks the previous curve backwards, going one stepBefore further back on each wrap. Knots 0,
  // 1, 2 with step 2 give M = 2 and the times -1, -2, -3.
  if (before && !(GrannyCurveIsIdentity(before) || CurveKnotCount(before) == 0)) {
    int32_t M = LoopLength(before);
    int32_t knot = M - 1;
    float offset = -stepBefore;
    for (int32_t j = pre - 1; j >= 0; --j) {
      if (knot < 0) {
        knot = M - 1;
        offset -= stepBefore;
      }
      float time = 0;
      GrannyCurveExtractKnotValues(before, knot, 1, &time, controlBuffer + static_cast<int64_t>(j) * dimension, identity);
      knotBuffer[j] = time + offset;
      --knot;
    }
  }

  // Slots after the extracted ones.
  int32_t last = pre + count - 1;
  if (!after) {
    for (int32_t j = last + 1; j < W; ++j) CopySlot(knotBuffer, controlBuffer, dimension, j, last);
  } else if (GrannyCurveIsIdentity(after) || CurveKnotCount(after) == 0) {
    for (int32_t j = last + 1; j < W; ++j) {
      knotBuffer[j] = knotBuffer[last] + static_cast<float>(j - last) * stepAfter;
      Identity(controlBuffer, dimension, j, identity);
    }
  } else {
    // The mirror case runs forwards, offsetAfter placing the first pass and stepAfter each later
    // one. Knots 0, 1, 2 with both values 2 give times 2, 3, 4, 5.
    int32_t M = LoopLength(after);
    int32_t knot = 0;
    float offset = offsetAfter;
    for (int32_t j = last + 1; j < W; ++j) {
      if (knot >= M) {
        knot = 0;
        offset += stepAfter;
      }
      float time = 0;
      GrannyCurveExtractKnotValues(after, knot, 1, &time, controlBuffer + static_cast<int64_t>(j) * dimension, identity);
      knotBuffer[j] = time + offset;
      ++knot;
    }
  }
  return true;
}

}  // namespace animation
