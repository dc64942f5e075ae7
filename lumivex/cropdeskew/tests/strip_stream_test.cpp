// A sheet feeder's run of documents cut into images where a caller may cut
// it, through DeskewCropCont and GetDeskewCropContImage of libLumivex as the
// calling protocol asks (sheet_stream.h draws the runs from seeds and
// judges each image's answer). The seeds here are a few kept from the
// figures (tools/cropdeskew_cont_figures.sh runs any number).
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>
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

// A whole sheet-fed page holding two documents, backing across it between
// them, through DeskewCrop and DeskewCropOnlyDetectAngle: both answer
// -1023 with the span of both as now (once the span came back with
// success); a page of one document still comes out whole with success.
TEST(WholePage, APageHoldingTwoDocumentsIsTold)
{
    const croptest::PageLibrary &l = croptest::pageLibrary();
    ASSERT_NE(l.deskewCrop, nullptr) << lvtest::programLibrary().error();
    ASSERT_NE(l.detect, nullptr) << lvtest::programLibrary().error();
    const sheetstream::PageCalls calls{l.deskewCrop, l.detect, l.freeMemory};
    const struct {
        uint32_t seed;
        int backing, dpi, documents;
        Verdict verdict;
        long status; // of both calls (the detection's success read as 0)
    } cases[] = {
        {2, 30, 200, 2, Verdict::Told, SS_DOCUMENTLIST},
        {5, 128, 200, 2, Verdict::Told, SS_DOCUMENTLIST},
        {11, 30, 300, 2, Verdict::Told, SS_DOCUMENTLIST},
        {14, 128, 300, 2, Verdict::Told, SS_DOCUMENTLIST},
        {4, 30, 200, 1, Verdict::Right, 0},
        {6, 128, 300, 1, Verdict::Right, 0},
    };
    for (const auto &c : cases) {
        const sheetstream::Stream page = sheetstream::drawPage(c.seed, c.dpi, c.backing, c.documents);
        const sheetstream::PageAnswers answers = sheetstream::runPage(calls, page);
        const std::vector<sheetstream::Judgement> verdicts =
            sheetstream::judgeImages(page, {answers.crop, answers.detect});
        const char *names[2] = {"DeskewCrop", "DeskewCropOnlyDetectAngle"};
        const sheetstream::ImageAnswer *got[2] = {&answers.crop, &answers.detect};
        for (size_t k = 0; k < 2; ++k) {
            const std::string what = std::string(names[k]) + ", seed " + std::to_string(c.seed) + ", backing " +
                                     std::to_string(c.backing) + ", " + std::to_string(c.dpi) +
                                     " dpi: " + verdicts[k].why;
            EXPECT_STREQ(sheetstream::verdictName(verdicts[k].verdict), sheetstream::verdictName(c.verdict)) << what;
            EXPECT_EQ(got[k]->contResult, 0) << what;
            EXPECT_EQ(got[k]->contStatus, c.status) << what;
            // The output told about still spans both documents: it reaches
            // from the first one past the second one's top.
            if (c.documents == 2)
                EXPECT_GT(double(got[k]->height), page.sheets[1].top() - page.sheets[0].top()) << what;
        }
    }
}

// Two cards one below the other on a whole page, turning upright asked
// for: the span of both is no card, so it is not turned and its -1023
// stays (the turning's own status once took its place).
TEST(WholePage, TwoCardsInOnePageAreToldAndNotTurned)
{
    const croptest::PageLibrary &l = croptest::pageLibrary();
    ASSERT_NE(l.deskewCrop, nullptr) << lvtest::programLibrary().error();
    for (const auto &[seed, backing] : {std::pair{21u, 30}, std::pair{22u, 128}}) {
        sheetstream::Design d;
        d.backing = backing;
        d.widthIn = 4.2, d.minW = 2.0, d.maxW = 3.3, d.minH = 1.2, d.maxH = 1.5;
        d.minGapIn = 0.3, d.maxGapIn = 0.6;
        std::mt19937 rng(seed);
        double height = 0;
        const std::vector<sheetstream::Sheet> cards = sheetstream::randomSheets(d, rng, &height);
        const sheetstream::Stream page = sheetstream::drawStream(d, cards, height, seed);
        NIDATA ni = sheetstream::sheetRecord(page, page.height, 1);
        ni.OutImage.Rotate = 2;
        void *des = nullptr;
        long status = 0;
        const std::string what = "seed " + std::to_string(seed) + ", backing " + std::to_string(backing);
        EXPECT_EQ(l.deskewCrop(const_cast<uint8_t *>(page.pixels.data()), &des, &ni, nullptr, &status), 0) << what;
        EXPECT_EQ(status, SS_DOCUMENTLIST) << what;
        // Small enough to have been turned as a card.
        const uint32_t width = ni.OutImage.ImageWidth, tall = ni.OutImage.ImageHeight;
        EXPECT_LE(width, 4u * uint32_t(d.dpi)) << what;
        EXPECT_LE(tall, 4u * uint32_t(d.dpi)) << what;
        EXPECT_NE(des, nullptr) << what;
        l.freeMemory(des);
    }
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
