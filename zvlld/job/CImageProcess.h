// CImageProcess.h - a chain of line-image stages (one per job side, one
// per background read, one per raw read).
//
// The scanner model describes the chain as a list of (stage id, parameter
// record) pairs (device/ImageProcessStages.h); Initialize copies the
// records and prepares every stage, Reset starts a page, Process pushes one
// block of whole lines through all stages. Each stage writes into its own
// output buffer, which the next stage reads in place, so a block is never
// copied between stages.
//
//   CImageProcess_StageInformation   one stage of the chain
//   ImageStageState                  base of a stage's private state
//   CImageProcess                    the chain
#pragma once

#include "device/ImageProcessStages.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace zvlld {

struct ImageStageRow;

// Private state of a stage; released with the stage.
struct ImageStageState {
    virtual ~ImageStageState() = default;
};

struct CImageProcess_StageInformation {
    const void *Parameter = nullptr; // the processor's copy of the record
    std::unique_ptr<ImageStageState> State;
    uint32_t InputSize = 0;
    const uint8_t *Input = nullptr;
    uint32_t OutputCapacity = 0;
    uint32_t OutputSize = 0;
    uint8_t *Output = nullptr; // 16-byte aligned inside OutputBuffer
    std::unique_ptr<uint8_t[]> OutputBuffer;
    int32_t Status = 0; // 0 while sound; a negative driver status after a failure

    template <typename Record>
    const Record &Param() const
    {
        return *static_cast<const Record *>(Parameter);
    }
    template <typename State_>
    State_ &StateAs()
    {
        return *static_cast<State_ *>(State.get());
    }
    // Marks the stage failed with a driver status (negated UVAR_ value).
    void Fail(int32_t status) { Status = status; }
};

class CImageProcess {
public:
    CImageProcess();
    ~CImageProcess();
    CImageProcess(const CImageProcess &) = delete;
    CImageProcess &operator=(const CImageProcess &) = delete;

    /*
     * Initialize()
     *   Input:  count, list   the stage list (ids and records of the caller,
     *                         which are copied)
     *   Return: false with LastError() set: -UVAR_PARAMETER_CHECK_ERROR for
     *           an id without a stage or a record whose values a stage
     *           cannot work with (zero sizes, cuts wider than the line),
     *           -UVAR_ALLOCATE_MEMORY_FAILED when memory runs out (also
     *           for the stages whose tables are built at initialisation)
     *   Notes:
     *     (1) A count of 0 builds an empty chain that passes data through.
     *     (2) Any earlier chain is released first.
     */
    bool Initialize(uint32_t count, const CImageProcess_InitializeParameter *list);

    // Start of a page: every stage's reset step. False once a stage failed.
    bool Reset();

    /*
     * Process()
     *   Input:  in, inSize   one block of whole input lines
     *   Output: *out, *outSize  the last stage's output (valid until the
     *           next call), or the input itself for an empty chain
     *   Return: false (null, 0) when a stage failed; a failed stage fails
     *           every later call until the chain is initialised again
     */
    bool Process(const uint8_t *in, uint32_t inSize, uint8_t **out, uint32_t *outSize);

    // The last output of stage `index`; false (0, null) for a failed stage
    // or an index beyond the chain.
    bool GetStageResult(uint32_t index, uint32_t *size, uint8_t **data);

    /*
     * ResizeStageBuffer()
     *   Makes the stage's output buffer hold `bytes` (+32 slack, start 16-byte
     *   aligned); buffers only grow.
     *   Return: false with the stage's status -UVAR_ALLOCATE_MEMORY_FAILED
     *           when the size does not fit 32 bits or memory runs out
     */
    static bool ResizeStageBuffer(CImageProcess_StageInformation &stage, uint64_t bytes);

    int32_t LastError() const { return m_lastError; }
    uint32_t StageCount() const;

private:
    // One stage: its table row, the chain's own (aligned) copy of its
    // record, and its information.
    struct Stage {
        const ImageStageRow *row = nullptr;
        std::unique_ptr<std::max_align_t[]> record;
        CImageProcess_StageInformation info;
    };
    void Release();

    std::vector<Stage> m_stages;
    int32_t m_lastError = 0;
};

} // namespace zvlld
