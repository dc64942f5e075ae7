/*
 * line_groups.h - the group post-pass: groups of parallel short segments
 * whose profile carries a regular pattern of bars give those bars back to
 * the page.
 *
 *   FLRBuildLineGroups    candidate stores into line groups
 *   FLRLocateGroupBars    each group's profile and its bar interval
 *   FLRFindBarInterval    the interval of a profile that holds regular bars
 *   FLRRestoreBarPixels   bars inside the interval become kept pixels
 */
#ifndef LUMIVEX_ANALYSIS_FORMLINES_LINE_GROUPS_H
#define LUMIVEX_ANALYSIS_FORMLINES_LINE_GROUPS_H

#include "analysis/formlines/flr_records.h"

int32_t FLRBuildLineGroups(QYImage *image, FLRStoreList *stores, FLRStoreList *groups);
int32_t FLRLocateGroupBars(QYImage *image, FLRStoreList *groups);
int32_t FLRFindBarInterval(const QYBuffer *profile, int32_t minBarWidth, int32_t maxBarWidth, int32_t maxGap,
                           int32_t minBars, FLRIntervalStore *intervals);
int32_t FLRRestoreBarPixels(QYImage *image, FLRStoreList *groups);

#endif /* LUMIVEX_ANALYSIS_FORMLINES_LINE_GROUPS_H */
