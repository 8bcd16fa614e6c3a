// The package's world-placement rule, as a three.js matrix.
//
// This mirrors the C++ functions qvxcheck::parsePlacement and
// qvxcheck::placePoint in tools/qvxcheck/placement.h (documented in
// docs/package-format.md, "World placement"): an OBJ vertex v of an instance
// or component lands at R(axis, angle) v + position, where R is the
// right-handed turn about the written axis (normalised) by the written angle
// in radians, the numbers taken as they stand; nested elements apply from the
// inside out (component, then the part's instance, then the design's
// instance). The browser test checks that the bounding box this gives equals
// the one qvxcheck computes with the C++ functions.
import { Matrix4, Quaternion, Vector3 } from 'three';

// Exactly `count` finite numbers separated by white space, or null.
function readNumbers(text, count) {
  const words = text.trim().split(/\s+/);
  if (words.length !== count) return null;
  const numbers = [];
  for (const word of words) {
    // The same forms as the C++ reader: a decimal or exponent number, an
    // optional leading sign; no hexadecimal, no "Infinity" or "NaN".
    if (!/^[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?$/.test(word)) return null;
    const value = Number(word);
    if (!Number.isFinite(value)) return null;
    numbers.push(value);
  }
  return numbers;
}

const blank = (text) => text == null || text.trim() === '';

// The placement of one element from its "position" and "axisangle" texts
// (null or blank for an absent attribute): { position: [x, y, z], axis:
// [x, y, z] (unit), angle }, or null when a text is not well-formed or the
// axis of a rotation is zero. Mirrors qvxcheck::parsePlacement.
export function parsePlacement(position, axisAngle) {
  const placement = { position: [0, 0, 0], axis: [1, 0, 0], angle: 0 };
  if (!blank(position)) {
    const p = readNumbers(position, 3);
    if (!p) return null;
    placement.position = p;
  }
  if (!blank(axisAngle)) {
    const a = readNumbers(axisAngle, 4);
    if (!a) return null;
    const length = Math.hypot(a[0], a[1], a[2]);
    if (!(length > 0) || !Number.isFinite(length)) return null;
    placement.axis = [a[0] / length, a[1] / length, a[2] / length];
    placement.angle = a[3];
  }
  return placement;
}

// The matrix that takes an OBJ vertex to its place: first the turn, then the
// move (qvxcheck::placePoint). three.js turns right-handed about a unit axis,
// as the package's rule does.
export function placementMatrix(placement) {
  const turn = new Quaternion().setFromAxisAngle(new Vector3(...placement.axis), placement.angle);
  return new Matrix4().compose(new Vector3(...placement.position), turn, new Vector3(1, 1, 1));
}
