// CImageProcess.cpp - the stage chain and the stage table.

#include "job/CImageProcess.h"

#include "job/ImageStages.h"
#include "support/Dbg.h"
#include "zvlld/zvstatus.h"

#include <array>
#include <cstddef>
#include <cstring>
#include <new>

namespace zvlld {

using namespace stages;

namespace {

// Runs blocks of image lines through a configurable chain of conversion steps. This table ties
// each stage id to its record size, an optional init step, an optional reset step and the
// processing function. Initialize looks up every id here, copies the records and runs the init
// steps; Reset and Process then walk the same stages in list order, each output becoming the next
// input. The stages share one failure rule: a nonzero Status stays until the next Initialize and
// stops the walk at that stage. The array size must equal the number of rows, since a missing row
// would become a zeroed one that matches id 0 and has no process function.
constexpr std::array<ImageStageRow, 25> kStageTable = {{
    {STAGE_C24_TO_C48, sizeof(CImageProcess_Parameter_Pixel), nullptr, nullptr, DoC24ToC48},
    {STAGE_C24_TO_G16, sizeof(CImageProcess_Parameter_ColorToGray), InitColorToGray, nullptr, DoC24ToG16},
    {STAGE_C24_TO_G8, sizeof(CImageProcess_Parameter_ColorToGray), InitColorToGray, nullptr, DoC24ToG8},
    {STAGE_G8_TO_G16, sizeof(CImageProcess_Parameter_Pixel), nullptr, nullptr, DoC24ToC48},
    {STAGE_G8_TO_LINEART, sizeof(CImageProcess_Parameter_G8ToLineart), nullptr, nullptr, DoG8ToLineart},
    {STAGE_G8_TO_HALFTONE, sizeof(CImageProcess_Parameter_G8ToHalftone), InitG8ToHalftone, ResetG8ToHalftone,
     DoG8ToHalftone},
    {STAGE_G8_TO_ERROR_DIFFUSION, sizeof(CImageProcess_Parameter_Pixel), InitG8ToErrorDiffusion,
     ResetG8ToErrorDiffusion, DoG8ToErrorDiffusion},
    {STAGE_R2YCC_TO_C24, sizeof(CImageProcess_Parameter_YCCToC24), InitR2YCCToC24, nullptr, DoR2YCCToC24},
    {STAGE_C24_TO_R2YCC, sizeof(CImageProcess_Parameter_C24ToR2YCC), InitC24ToR2YCC, nullptr, DoC24ToR2YCC},
    {STAGE_BITTERN_COLOR_PACK, sizeof(CImageProcess_Parameter_Pixel), InitPixel, nullptr, DoBitternColorPack},
    {STAGE_BILINEAR_SCALE, sizeof(CImageProcess_Parameter_Scale), InitBiLinearScale, ResetScale, DoBiLinearScale},
    {STAGE_NEAREST_SCALE, sizeof(CImageProcess_Parameter_Scale), InitNearestScale, ResetScale, DoNearestScale},
    {STAGE_HIGH_QUALITY_SCALE_UP, sizeof(CImageProcess_Parameter_Scale), InitHighQualityScaleUp, nullptr,
     DoHighQualityScaleUp},
    {STAGE_CUT_IMAGE, sizeof(CImageProcess_Parameter_CutImage), InitCutImage, ResetCutImage, DoCutImage},
    {STAGE_LINE_DIFFERENCE, sizeof(CImageProcess_Parameter_LineDifference), InitLineDifference, ResetLineDifference,
     DoLineDifference},
    {STAGE_BACKGROUND_COLOR_UNPACK, sizeof(CImageProcess_Parameter_Pixel), InitPixel, nullptr, DoBackgroundColorUnpack},
    {STAGE_SW_GAMMA, sizeof(CImageProcess_Parameter_SWGamma), InitSWGamma, nullptr, DoSWGamma},
    {STAGE_PIPIT_YCC422_TO_C24, sizeof(CImageProcess_Parameter_YCCToC24), InitPipitYCC422ToC24, nullptr,
     DoPipitYCC422ToC24},
    {STAGE_PIPIT_YCC422_TO_TRUE_GRAY, sizeof(CImageProcess_Parameter_PipitYCC422ToTrueGray), InitPixel, nullptr,
     DoPipitYCC422ToTrueGray},
    {STAGE_PIPIT_CIS_PACK, sizeof(CImageProcess_Parameter_PipitCisPack), InitPipitCisPack, nullptr, DoPipitCisPack},
    {STAGE_DUNLIN_RGB_CIS_PACK, sizeof(CImageProcess_Parameter_DunlinRgbCisPack), InitDunlinRgbCisPack, nullptr,
     DoDunlinRgbCisPack},
    {STAGE_HORIZONTAL_MIRROR, sizeof(CImageProcess_Parameter_HorizontalMirror), InitHorizontalMirror, nullptr,
     DoHorizontalMirror},
    {STAGE_LEFT_RIGHT_PADDING, sizeof(CImageProcess_Parameter_LeftRightPadding), InitLeftRightPadding, nullptr,
     DoLeftRightPadding},
    {STAGE_MODIFY_WIDTH, sizeof(CImageProcess_Parameter_ModifyWidth), InitModifyWidth, nullptr, DoModifyWidth},
    {STAGE_NO_PROCESSING, sizeof(CImageProcess_Parameter_Pixel), nullptr, nullptr, DoNoProcessing},
}};

constexpr int32_t kParameterError = -UVAR_PARAMETER_CHECK_ERROR;
constexpr int32_t kMemoryError = -UVAR_ALLOCATE_MEMORY_FAILED;

} // namespace

// The result points into the static table, so a stage can keep it for its whole life.
const ImageStageRow *FindImageStageRow(uint32_t id)
{
    for (const ImageStageRow &row : kStageTable)
        if (row.id == id)
            return &row;
    return nullptr;
}

// Hands ok back unchanged so that a caller can test and leave in one statement. A true value does
// not clear an earlier failure.
bool RequireStageRecord(CImageProcess_StageInformation &stage, bool ok)
{
    if (!ok)
        stage.Fail(kParameterError);
    return ok;
}

CImageProcess::CImageProcess() = default;
CImageProcess::~CImageProcess() = default;

uint32_t CImageProcess::StageCount() const { return static_cast<uint32_t>(m_stages.size()); }

// Frees the records, states and output buffers, so pointers obtained from Process or
// GetStageResult end here. m_lastError is left alone, which lets Initialize set it before
// releasing.
void CImageProcess::Release() { m_stages.clear(); }

// After a false return the chain is empty, and Process would then pass its input through as a
// success, so the caller must heed the result.
bool CImageProcess::Initialize(uint32_t count, const CImageProcess_InitializeParameter *list)
{
    Release();
    m_lastError = 0;
    try {
        m_stages.resize(count);
        for (uint32_t i = 0; i < count; ++i) {
            const ImageStageRow *row = FindImageStageRow(list[i].StageId);
            if (row == nullptr || list[i].Parameter == nullptr) {
                DbgPrintf(1, "ImageProcess stage %u: id 0x%x has no stage", i, list[i].StageId);
                m_lastError = kParameterError;
                Release();
                return false;
            }
            Stage &stage = m_stages[i];
            stage.row = row;
            // Rounds up to whole max_align_t units, so that the copy is aligned for any record
            // type. With 32-byte units a 40-byte record gives (40 + 31) / 32 = 2 units, and a
            // 64-byte one also 2.
            size_t units = (row->recordSize + sizeof(std::max_align_t) - 1) / sizeof(std::max_align_t);
            stage.record = std::make_unique<std::max_align_t[]>(units);
            // The id alone decides how many bytes are read, so the caller's record must be of the
            // type the table names for it.
            std::memcpy(stage.record.get(), list[i].Parameter, row->recordSize);
            stage.info.Parameter = stage.record.get();
        }
        // Init steps start only after every id is resolved and every record copied, so a bad entry
        // late in the list costs no init work.
        for (Stage &stage : m_stages) {
            if (stage.row->init != nullptr)
                stage.row->init(stage.info);
            if (stage.info.Status != 0) {
                // The status is saved first because Release destroys the stage that holds it.
                m_lastError = stage.info.Status;
                Release();
                return false;
            }
        }
    } catch (const std::bad_alloc &) {
        m_lastError = kMemoryError;
        Release();
        return false;
    }
    return true;
}

bool CImageProcess::Reset()
{
    for (Stage &stage : m_stages) {
        // A failed stage is not reset. The walk stops there, so the stages behind it keep their
        // state from the previous page.
        if (stage.info.Status == 0 && stage.row->reset != nullptr)
            stage.row->reset(stage.info);
        if (stage.info.Status != 0) {
            m_lastError = stage.info.Status;
            return false;
        }
    }
    return true;
}

bool CImageProcess::Process(const uint8_t *in, uint32_t inSize, uint8_t **out, uint32_t *outSize)
{
    // With no stages this pointer goes out as *out with its const cast away, so writing through
    // *out would then change the caller's input.
    const uint8_t *block = in;
    uint32_t size = inSize;
    for (Stage &stage : m_stages) {
        CImageProcess_StageInformation &info = stage.info;
        if (info.Status == 0) {
            info.Input = block;
            info.InputSize = size;
            try {
                stage.row->process(info);
            } catch (const std::bad_alloc &) {
                // Storing the failure in the stage makes it last: later calls skip process and
                // report the same status.
                info.Fail(kMemoryError);
            }
        }
        if (info.Status != 0) {
            m_lastError = info.Status;
            *out = nullptr;
            *outSize = 0;
            return false;
        }
        // Read only after process has run, because the stage may have moved its buffer while
        // growing it. An output size of 0 does not end the walk; the next stage is still called,
        // with no input.
        block = info.Output;
        size = info.OutputSize;
    }
    *out = const_cast<uint8_t *>(block);
    *outSize = size;
    return true;
}

// After a failed Process, stages ahead of the failed one hold results of that call, while those
// behind it still hold what an earlier call left.
bool CImageProcess::GetStageResult(uint32_t index, uint32_t *size, uint8_t **data)
{
    if (index >= m_stages.size() || m_stages[index].info.Status != 0) {
        *size = 0;
        *data = nullptr;
        return false;
    }
    *size = m_stages[index].info.OutputSize;
    *data = m_stages[index].info.Output;
    return true;
}

// Growing discards the old contents, so a stage must call this before writing its output and take
// Output afresh afterwards.
bool CImageProcess::ResizeStageBuffer(CImageProcess_StageInformation &stage, uint64_t bytes)
{
    constexpr uint64_t kSlack = 32;
    // Capacity includes the slack: 1000 bytes need 1032, a later request for 900 (932) keeps the
    // buffer, and one for 1001 (1033) replaces it.
    const uint64_t needed = bytes + kSlack;
    if (needed <= stage.OutputCapacity)
        return true;
    if (needed > UINT32_MAX) {
        stage.Fail(kMemoryError);
        return false;
    }
    // The old buffer goes first so that both are never held at once; clearing the fields leaves no
    // stale pointer or capacity if the allocation fails.
    stage.OutputBuffer.reset();
    stage.Output = nullptr;
    stage.OutputCapacity = 0;
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[needed]);
    if (!buffer) {
        stage.Fail(kMemoryError);
        return false;
    }
    uintptr_t address = reinterpret_cast<uintptr_t>(buffer.get());
    // Skips 0 to 15 bytes, which the slack covers: an address ending in hex 8 moves by 8 and
    // leaves 24 spare bytes, while an aligned one stays, as the outer mask turns 16 into 0. This
    // must precede the move, which empties buffer.
    stage.Output = buffer.get() + ((16 - (address & 15)) & 15);
    stage.OutputBuffer = std::move(buffer);
    stage.OutputCapacity = static_cast<uint32_t>(needed);
    return true;
}

} // namespace zvlld
