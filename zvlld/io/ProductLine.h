// ProductLine.h - the product line a driver build serves, as far as the I/O
// layer behaves differently per build.
//
// The builds differ in the sense table and in how long the direct network
// link waits for data. Which build this is follows from the model classes
// its device table names.
//
//   ProductLine            the three behaviours
//   CurrentProductLine()   the line of this build's device table
//   SenseVariantOf()       the sense table of a line
#pragma once

#include "io/SenseDecoding.h"

namespace zvlld {

enum class ProductLine {
    Heron,          // rows of "CHeron"
    WrenDynamicRes, // rows of "CWren_DynamicRes"
    Wren300x300,    // rows of "CWren_DPI200with300X300"
};

ProductLine CurrentProductLine();

inline SenseTableVariant SenseVariantOf(ProductLine line)
{
    return line == ProductLine::Wren300x300 ? SenseTableVariant::WithoutManualCalibration : SenseTableVariant::Full;
}

} // namespace zvlld
