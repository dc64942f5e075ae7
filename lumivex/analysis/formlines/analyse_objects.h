/*
 * analyse_objects.h - the three object analyses of form-line removal.
 *
 *   FLRAnalyseObjects        every ink object of the page, its lines relabelled
 *   FLRAnalyseWholeObject    an object with lines in more than one direction
 *   FLRAnalysePartialObject  what remains of an object, sub-object by sub-object
 *
 * After FLRAnalyseObjects every foreground pixel carries 16 (kept), 32
 * (line kept) or 64 (line removed), except objects whose projection failed
 * and the bands of an unexpected number of horizontal lines, which keep
 * label 1 (and print black).
 */
#ifndef LUMIVEX_ANALYSIS_FORMLINES_ANALYSE_OBJECTS_H
#define LUMIVEX_ANALYSIS_FORMLINES_ANALYSE_OBJECTS_H

#include "analysis/formlines/analysis_steps.h"

/* 0, the first failing step's result, or -4000 (vertical band with an
 * unexpected number of candidate lines). */
int32_t FLRAnalyseObjects(QYImage *image, FLRParameters *params, const FLRLineRequest *request,
                          FLRCandidateStore *store);

/* 0, or the failing band listing's result. */
int32_t FLRAnalyseWholeObject(QYImage *image, FLRCandidateLines *lines, FLRParameters *params, int32_t seedX,
                              int32_t seedY, FLRObject *whole, uint8_t label, FLRCandidateStore *store,
                              const FLRLineRequest *request, FLRWorkBuffers *work);

/*
 * FLRAnalysePartialObject
 *   rect      area to scan; label the pixels looked for; newLabel theirs
 *   parent    the whole object (its angles, flags and marked count)
 *   depth     1 or 2
 *   counter   the page-wide budget of sub-object analyses
 * Return: 0 or the first failing step's result.
 */
int32_t FLRAnalysePartialObject(QYImage *image, FLRCandidateLines *lines, FLRParameters *params,
                                const FLRLineRequest *request, const QYRect *rect, uint8_t label, uint8_t newLabel,
                                int32_t unused, FLRObject *parent, int32_t depth, int32_t *counter,
                                FLRWorkBuffers *work);

#endif /* LUMIVEX_ANALYSIS_FORMLINES_ANALYSE_OBJECTS_H */
