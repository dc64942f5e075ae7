// A sheet feeder's run of documents cut into images where a caller may cut
// it, through DeskewCropCont and GetDeskewCropContImage of libLumivex as the
// calling protocol asks (sheet_stream.h draws the runs from seeds and
// judges each image's answer). The seeds here are a few kept from the
// figures (tools/cropdeskew_cont_figures.sh runs any number).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "page_library.h"
#include "sheet_stream.h"

namespace {

using sheetstream::Cut;
using sheetstream::Verdict;

sheetstream::Library library()
{
    const croptest::PageLibrary &l = croptest::pageLibrary();
    return {l.cont, l.get, l.freeMemory};
}

std::vector<sheetstream::ImageAnswer> runJob(const sheetstream::Run &run)
{
    long status = 0, request = 0;
    NIDATA reset{};
    croptest::pageLibrary().cont(nullptr, nullptr, &reset, nullptr, &status, &request);
    return sheetstream::runImages(library(), run.stream, run.ends);
}

struct Expected {
    Verdict verdict;
    long status; // of the analysis and of the read
};

// A run drawn from a seed, and what each of its images must answer.
struct RunCase {
    uint32_t seed;
    int backing;
    Cut cut;
    std::vector<Expected> images;
    int dpi = 200;
};

void expectImages(const RunCase &c)
{
    const sheetstream::Run run = sheetstream::drawRun(c.seed, c.dpi, c.backing, c.cut);
    const std::vector<sheetstream::ImageAnswer> answers = runJob(run);
    const std::vector<sheetstream::Judgement> verdicts = sheetstream::judgeImages(run.stream, answers);
    ASSERT_EQ(answers.size(), c.images.size()) << "seed " << c.seed;
    for (size_t k = 0; k < answers.size(); ++k) {
        const std::string what = "seed " + std::to_string(c.seed) + ", " + std::to_string(c.dpi) + " dpi, image " +
                                 std::to_string(k + 1) + ": " + verdicts[k].why;
        EXPECT_STREQ(sheetstream::verdictName(verdicts[k].verdict), sheetstream::verdictName(c.images[k].verdict))
            << what;
        EXPECT_EQ(answers[k].contResult, 0) << what;
        EXPECT_EQ(answers[k].contStatus, c.images[k].status) << what;
        EXPECT_TRUE(answers[k].read) << what;
        EXPECT_EQ(answers[k].getResult, 0) << what;
        EXPECT_EQ(answers[k].getStatus, c.images[k].status) << what;
    }
}

// A document that an image's end cuts comes back as its part with status
// -1036 from both calls (it runs on into the next image), the next image's
// document comes out whole without the rest of the cut one, and a leftover
// of backing alone answers -1024; where no image end cuts a document, every
// document comes out whole. Dark and gray backings.
TEST(StripStream, ADocumentCutByAnImagesEndIsToldAndTheNextComesOutWhole)
{
    ASSERT_NE(croptest::pageLibrary().cont, nullptr) << lvtest::programLibrary().error();
    const RunCase cases[] = {
        {12,
         30,
         Cut::Inside,
         {{Verdict::Told, SS_CONTINUE}, {Verdict::Right, 0}, {Verdict::Told, SS_ORIENTATIONUNKNOWN}}},
        {15,
         128,
         Cut::Inside,
         {{Verdict::Told, SS_ORIENTATIONUNKNOWN}, {Verdict::Right, 0}, {Verdict::Told, SS_ORIENTATIONUNKNOWN}}},
        {19,
         60,
         Cut::Inside,
         {{Verdict::Told, SS_CONTINUE}, {Verdict::Right, 0}, {Verdict::Told, SS_ORIENTATIONUNKNOWN}}},
        {5, 30, Cut::Corner, {{Verdict::Right, 0}, {Verdict::Right, 0}, {Verdict::Told, SS_ORIENTATIONUNKNOWN}}},
        {9, 160, Cut::Gap, {{Verdict::Right, 0}, {Verdict::Right, 0}, {Verdict::Told, SS_ORIENTATIONUNKNOWN}}},
    };
    for (const auto &c : cases)
        expectImages(c);
}

// An image that holds two whole documents, backing across the whole width
// between them, cannot come out as one document: both calls answer -1023
// (more documents than the one output holds), the leftover -1024; once
// the span of both came out with success. Dark and gray backings, both
// resolutions.
TEST(StripStream, AnImageHoldingTwoDocumentsIsTold)
{
    ASSERT_NE(croptest::pageLibrary().cont, nullptr) << lvtest::programLibrary().error();
    const RunCase cases[] = {
        {3, 30, Cut::Pair, {{Verdict::Told, SS_DOCUMENTLIST}, {Verdict::Told, SS_ORIENTATIONUNKNOWN}}},
        {8, 128, Cut::Pair, {{Verdict::Told, SS_DOCUMENTLIST}, {Verdict::Told, SS_ORIENTATIONUNKNOWN}}},
        {17, 60, Cut::Pair, {{Verdict::Told, SS_DOCUMENTLIST}, {Verdict::Told, SS_ORIENTATIONUNKNOWN}}, 300},
    };
    for (const RunCase &c : cases)
        expectImages(c);
}

// Backing alone, as a whole page and as an image of a run (with nothing
// above it), answers no document: -1024 from every call, the whole image
// coming out; once the whole page came back as a document with success.
TEST(StripStream, BackingAloneAnswersNoDocument)
{
    const croptest::PageLibrary &l = croptest::pageLibrary();
    ASSERT_NE(l.deskewCrop, nullptr) << lvtest::programLibrary().error();
    for (const int backing : {30, 128}) {
        sheetstream::Design d;
        d.backing = backing;
        const sheetstream::Stream page = sheetstream::drawStream(d, {}, 2.5 * d.dpi, 7);
        const std::string what = "backing " + std::to_string(backing);
        NIDATA ni = croptest::colourPageRecord(page.width, page.height, uint32_t(d.dpi));
        ni.OutImage.AutoCrop = 0x11;
        ni.OutImage.Rotate = 1;
        void *des = nullptr;
        long status = 0;
        EXPECT_EQ(l.deskewCrop(const_cast<uint8_t *>(page.pixels.data()), &des, &ni, nullptr, &status), 0) << what;
        EXPECT_EQ(status, SS_ORIENTATIONUNKNOWN) << what;
        const uint32_t height = ni.OutImage.ImageHeight; // a packed record
        EXPECT_EQ(height, uint32_t(page.height)) << what;
        l.freeMemory(des);
        const std::vector<sheetstream::ImageAnswer> answers = runJob({page, {}});
        ASSERT_EQ(answers.size(), 1u) << what;
        EXPECT_EQ(answers[0].contStatus, SS_ORIENTATIONUNKNOWN) << what;
        EXPECT_EQ(answers[0].getStatus, SS_ORIENTATIONUNKNOWN) << what;
    }
}

} // namespace
