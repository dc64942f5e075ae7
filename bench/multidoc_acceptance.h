/*
 * multidoc_acceptance.h - the full-size acceptance set of the
 * multi-document crop: prints the count, size, angle and residual-skew
 * figures of generated A4 300-dpi pages (seeded, so every run draws the
 * same pages), and takes the hash of each entry's outputs over the set
 * into `outputs`.
 */
#ifndef BENCH_MULTIDOC_ACCEPTANCE_H
#define BENCH_MULTIDOC_ACCEPTANCE_H

#include "bench_support.h"

void runMultidocAcceptance(int pagesPerCount, bench::Outputs &outputs);

#endif /* BENCH_MULTIDOC_ACCEPTANCE_H */
