#pragma once
// TransformPlans: the FFTW plans of the block filters that the shared real-FFT cache does not
// hold: the 2048-point inverse real FFT and the 1024-point DCT pair. Made once per process under
// the shared planner lock and never destroyed, so a handle may run on any thread with new arrays
// (fftwf_execute_* with fftwf_malloc'd, out-of-place buffers).

#include <fftw3.h>

namespace transformplans {

// Complex-to-real inverse of 2048 points (1025 bins in, 2048 values out, unnormalised: × 2048).
fftwf_plan inverseReal2048();
// 1024-point REDFT10 (twice the plain DCT-II sum) and REDFT01 (twice the DCT-III sum with X[0]/2).
fftwf_plan dct2_1024();
fftwf_plan dct3_1024();

} // namespace transformplans
