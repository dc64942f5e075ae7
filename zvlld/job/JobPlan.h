// JobPlan.h - the plan of one scan job: which worker threads and pipes it
// runs (the thread plan's bits), how large its buffers and pipes are, and
// the pipes laid out for the plan.
//
//   PlanBit                                        the thread plan's bits
//   ThreadPlanNumber, JpegPlanHasPipes             the thread plan
//   JobPlanInput, JobBufferPlan, PlanJobBuffers    buffer planning (pure)
//   BuildJobPipes                                  the plan's pipes and thread setups
#pragma once

#include <cstdint>

namespace zvlld {

struct ScanJobState;

// Bound for device-supplied sizes: a transfer or unit above this cannot
// come from a sane device and would only size absurd buffers.
inline constexpr uint64_t kMaxDeviceUnit = 64ull << 20;

// The bits of a job's thread plan. The number is logged as it is, so the
// values are fixed.
enum PlanBit : uint32_t {
    kPlanFrontStages = 1,          // the model lists image stages: the image-process thread runs
    kPlanDeMux = 2,                // the device interleaves the sides: the de-duplex thread splits them
    kPlanRear = 4,                 // the job has a rear side
    kPlanSeparateRear = 8,         // the rear side would come as a stream of its own (refused)
    kPlanDecodeProcessEncode = 32, // JPEG from the device is decoded, processed and encoded again
    kPlanReencode = 64,            // JPEG from the device is decoded and encoded again
    kPlanDecodeOnly = 128,         // JPEG from the device is decoded for a client of raw lines
};

// What the buffer plan reads; every value comes from the device or the
// client, so none of them is trusted.
struct JobPlanInput {
    uint32_t devicePixelNum = 0, deviceBitsPerPixel = 0, deviceLineNum = 0, deviceYRes = 0;
    uint32_t clientPixelNum = 0, clientBitsPerPixel = 0, clientLineNum = 0, clientBytesPerLine = 0;
    uint32_t clientCompression = 0; // top byte of the client ScanMode
    uint32_t deviceCompression = 0; // top byte of the device ScanMode
    uint32_t transferSize = 0;      // T of the model
    uint32_t lineBoundary = 0, jpegBoundary = 0;
    uint32_t demuxUnit = 0; // D, bytes (de-multiplex jobs only)
    uint32_t duplexMode = 0;
    bool duplexMethod = false; // device ScanMethod 4
    bool demux = false, rear = false, separateRear = false;
    bool readSizeFeature = false; // mode 3 reads two units at a time
    bool continuous = false, unknownLength = false, pageByPage = false;
    bool decodeOnlyJpeg = false; // the model decodes JPEG for a raw client
    uint32_t clientReadSize = 0; // block size of the scan call, 0 none
    uint32_t pageRangeMax = 4;
    int64_t disableThreshold = 0;
};

struct JobBufferPlan {
    uint64_t bpl = 0;      // device bytes per line
    uint64_t W = 0, A = 0; // device and client page bytes
    uint64_t B = 0;        // read unit
    uint64_t R = 0;        // device read size (whole lines, whole units)
    uint64_t T = 0;        // transfer size as raised
    uint64_t ioMin = 0, ioMax = 0, N = 0;
    uint64_t threadMin = 0, threadMax = 0;
    uint64_t jpegDecodeSize = 0;
    uint64_t staging = 0; // client staging buffer bytes
    uint32_t clientReadSize = 0;
    bool adjusted = false;
};

/*
 * PlanJobBuffers()
 *   Sizes the job's buffers and pipes in 64 bits.
 *   Return: 0; -UVAR_PARAMETER_CHECK_ERROR when a value that divides or sizes
 *           is 0 or out of bounds (bytes per line, boundaries, transfer
 *           size, de-multiplex unit, client bytes per line);
 *           -UVAR_ALLOCATE_MEMORY_FAILED when a size passes the job limit
 */
int32_t PlanJobBuffers(const JobPlanInput &in, JobBufferPlan *out);

// The job's thread plan as a number of these bits.
uint32_t ThreadPlanNumber(bool frontList, bool demux, bool rear, bool separateRear, bool decodeProcessEncode,
                          bool reencode, bool decodeOnly);

// Whether a job that transfers JPEG has a pipe chain for its plan. Each
// side of a JPEG duplex job travels as packets of its own in every duplex
// transfer mode, so only the chain decides.
bool JpegPlanHasPipes(uint32_t plan);

/*
 * BuildJobPipes()
 *   Lays out the pipes of the job's plan (the job owns them) and the setup
 *   records of the worker threads that read and write them.
 *   Return: 0; -UVAR_PARAMETER_CHECK_ERROR for a plan without a pipe layout
 */
int32_t BuildJobPipes(ScanJobState &job);

} // namespace zvlld
