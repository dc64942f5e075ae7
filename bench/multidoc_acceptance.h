/*
 * multidoc_acceptance.h - the full-size acceptance set of the
 * multi-document crop: prints the count, size, angle and residual-skew
 * figures of generated A4 300-dpi pages (seeded, so every run draws the
 * same pages).
 */
#ifndef BENCH_MULTIDOC_ACCEPTANCE_H
#define BENCH_MULTIDOC_ACCEPTANCE_H

void runMultidocAcceptance(int pagesPerCount);

#endif /* BENCH_MULTIDOC_ACCEPTANCE_H */
