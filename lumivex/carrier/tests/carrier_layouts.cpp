// carrier_layouts: type-6 carrier sheets drawn from seeds (typeSixLayout,
// furtherTypeSixLayout, backingTypeSixLayout, notTopAlignedTypeSixLayout
// and sleeveTypeSixLayout, five layouts a seed), each cut out through the
// loaded libLumivex.so as the turned-sheet tests cut theirs, and measured
// against its document (cutLayout).
//
//   carrier_layouts FIRST COUNT [LIBRARY]
//
// LIBRARY names another build of the library to load (an earlier
// release's, for a table before and after); by default the one built with
// this program. Prints a header line, then one tab-separated line per
// layout: seed, kind, dpi, channels, backing, sheet turn (degrees),
// document width, left and top edges and length (inches, before its turn),
// the document's turn in the sheet (degrees), output width and length,
// their differences from the document (output pixels), result, status, and
// "whole", "refused" (status -1024: not measured), "failed" (an error) or
// "WRONG". tools/carrier-layouts.sh runs it on fresh
// seeds and sums the lines up.
#include <cstdio>
#include <cstdlib>

#include "carrier_page.h"
#include "sheet_scan.h"

int main(int argc, char **argv)
{
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: carrier_layouts FIRST COUNT [LIBRARY]\n");
        return 2;
    }
    const uint32_t first = uint32_t(std::strtoul(argv[1], nullptr, 10));
    const uint32_t count = uint32_t(std::strtoul(argv[2], nullptr, 10));
    if (!lv::cs::test::loadLibrary("CarrierSheetType=63\n", argc == 4 ? argv[3] : "")) {
        std::fprintf(stderr, "carrier_layouts: libLumivex or its crop entries missing\n");
        return 1;
    }
    std::printf("seed\tkind\tdpi\tchannels\tbacking\tturn\twidth\tleft\ttop\tlength\tdoc_turn\tout_w\tout_l\tdw\tdl\t"
                "result\tstatus\tverdict\n");
    for (uint32_t n = 0; n < count; ++n) {
        const uint32_t seed = first + n;
        for (const lv::cs::test::SeededLayout &l :
             {lv::cs::test::typeSixLayout(seed), lv::cs::test::furtherTypeSixLayout(seed),
              lv::cs::test::backingTypeSixLayout(seed), lv::cs::test::notTopAlignedTypeSixLayout(seed),
              lv::cs::test::sleeveTypeSixLayout(seed)}) {
            const lv::cs::test::CarrierPageDesign &d = l.design;
            const lv::cs::test::LayoutCut c = lv::cs::test::cutLayout(d, l.notTopAligned);
            std::printf("%u\t%s\t%d\t%d\t%d\t%.2f\t%.3f\t%.3f\t%.3f\t%.3f\t%.2f\t%d\t%d\t%d\t%d\t%ld\t%ld\t%s\n", seed,
                        l.kind, d.dpi, d.channels, d.backing, d.sheetAngle, d.docW, d.docX, d.docY, d.docH, d.docAngle,
                        c.out.width, c.out.height, c.widthError, c.lengthError, c.out.result, c.out.status,
                        c.whole     ? "whole"
                        : c.refused ? "refused"
                        : c.failed  ? "failed"
                                    : "WRONG");
        }
        std::fflush(stdout);
    }
    return 0;
}
