// Helpers of the number texts (the six operations are the Exporter's).
#pragma once

// +0 for values within 1e-5 of zero (compared widened to double), and for -0.
float snapToZero(float value);
