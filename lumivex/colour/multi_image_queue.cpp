/*
 * multi_image_queue.cpp - the queue of extra output images and
 * INT_GetMultipleImage, which hands them out.
 *
 * When the queue is empty INT_GetMultipleImage serves the multi-document
 * store: the further documents of the last flatbed crop.
 */
#include "colour/multi_image_queue.h"

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "families/multi_image.h"
#include "families/multidoc.h"
#include "frame/image_operation.h"
#include "frame/logger.h"
#include "frame/memory.h"
#include "frame/output_buffer.h"
#include "frame/process_state.h"
#include "lumivex/lumivex.h"

namespace {

struct Node {
    void *image;
    uint32_t bytes, width, height;
    uint8_t kind;
};

struct Queue {
    std::mutex lock;
    std::vector<Node> nodes; // front = head
};

// Lives while the library is loaded; the images still waiting and the
// queue itself go at unload.
lv::ProcessState<Queue> g_queue;

Queue &queue() { return g_queue.get(); }

void freeNodes(std::vector<Node> &nodes)
{
    for (Node &n : nodes)
        FreeMemory(n.image);
    nodes.clear();
}

/* The head when wanted is 0, else the first node whose kind shares a bit
 * with wanted; nodes.size() when there is none. */
size_t pick(const std::vector<Node> &nodes, uint16_t wanted)
{
    if (wanted == 0)
        return 0;
    size_t i = 0;
    while (i < nodes.size() && (nodes[i].kind & wanted) == 0)
        ++i;
    return i;
}

/* The debug dump of a document of the multi-document store in the layout
 * the store recorded for it (mode), whatever the caller's record names:
 * the dump holds gray and three-byte colour, any other layout dumps
 * nothing. The record gives the size the hand-out wrote into it. */
void dumpDocument(const void *document, uint32_t mode, const NIDATA &ni, long number)
{
    if ((lv::debugWord() & LV_DEBUG_DUMPS) == 0)
        return;
    const uint64_t width = ni.OutImage.ImageWidth, height = ni.OutImage.ImageHeight;
    char name[48];
    std::snprintf(name, sizeof name, "DeskewCrop_FB_out%ld.tif", number);
    MDBG_IMG(1, document, long(width), long(height), long(lv::modeRowBytes(mode, width)), int(mode), ni.InImage.XRes,
             ni.InImage.YRes, name);
}

} // namespace

namespace lvcolour {

void MultiImageQueueStart()
{
    Queue &q = queue();
    std::lock_guard<std::mutex> hold(q.lock);
    freeNodes(q.nodes);
}

void MultiImageQueueAdd(void *image, uint32_t bytes, uint32_t width, uint32_t height, uint8_t kind)
{
    Queue &q = queue();
    std::lock_guard<std::mutex> hold(q.lock);
    try {
        q.nodes.push_back({image, bytes, width, height, kind});
    } catch (...) {
        FreeMemory(image);
        throw;
    }
}

uint32_t MultiImageQueueCount()
{
    Queue &q = queue();
    std::lock_guard<std::mutex> hold(q.lock);
    return static_cast<uint32_t>(q.nodes.size());
}

} // namespace lvcolour

void MultiImageQueueFreeAll() { lvcolour::MultiImageQueueStart(); }

void MultiImageQueueRelease()
{
    lvcolour::MultiImageQueueStart();
    g_queue.release();
}

long INT_GetMultipleImage(void *, void **pDes, NIDATA *pNi, DOCUMENTINFO *pDocInfo, long *pStatus)
{
    MDBG(LV_LOG_ENTRY, "", "", "[%s:%d] %s GetMultipleImage in \n", "Interface_INT", __LINE__, __func__);
    long result = LV_OK, status = SS_OK;
    Queue &q = queue();
    std::lock_guard<std::mutex> hold(q.lock);
    if (pDes == nullptr || pNi == nullptr) {
        result = ERR_BADVALUE;
        status = SS_NULLPARAMETER;
    } else if (!q.nodes.empty() && lv::refuseCallerOutput(pDes).failed()) {
        // The image is re-allocated into *pDes, which only a block of this
        // library can be.
        MDBG(LV_LOG_ENTRY, "", "", "[%s:%d] %s Error!!Bad value: *pDes=%p is not a buffer of this library\n",
             "Interface_INT", __LINE__, __func__, *pDes);
        result = ERR_BADVALUE;
        status = SS_ILLEGALDATA;
    } else if (!q.nodes.empty()) {
        const uint16_t wanted = pNi->OutImage.OutMode;
        const size_t at = pick(q.nodes, wanted);
        if (at == q.nodes.size()) {
            result = ERR_BADVALUE;
            status = SS_NODATA;
        } else {
            const Node node = q.nodes[at];
            void *out = AllocateMemory(*pDes, node.bytes, LV_ALLOC_ZERO);
            if (out == nullptr) {
                // The image stays queued and the caller's buffer is still its own.
                result = ERR_LOWMEMORY;
                status = SS_LOWMEMORY;
            } else {
                if (wanted == 0)
                    pNi->OutImage.OutMode = node.kind;
                pNi->OutImage.ImageWidth = node.width;
                pNi->OutImage.ImageHeight = node.height;
                if (node.bytes != 0)
                    std::memcpy(out, node.image, node.bytes);
                *pDes = out;
                FreeMemory(node.image);
                q.nodes.erase(q.nodes.begin() + static_cast<std::ptrdiff_t>(at));
                status = static_cast<long>(q.nodes.size());
            }
        }
    } else {
        auto storeLock = MCDLockStore();
        MCDStore &store = MCDResultStore();
        // A document of the store replaces what *pDes holds, which is freed:
        // only a block of this library can be there.
        const bool documentWaiting = store.pOutImage != nullptr && store.nextIndex < store.DocOutNumber;
        // The hand-out of the last document empties the store.
        const uint32_t layout = store.pixelMode;
        const long waiting =
            documentWaiting && lv::refuseCallerOutput(pDes).failed() ? -2 : MCDHandOutNext(store, pDes, pNi, pDocInfo);
        if (waiting == -2) {
            MDBG(LV_LOG_ENTRY, "", "", "[%s:%d] %s Error!!Bad value: *pDes=%p is not a buffer of this library\n",
                 "Interface_INT", __LINE__, __func__, *pDes);
            result = ERR_BADVALUE;
            status = SS_ILLEGALDATA;
        } else if (waiting >= 0) {
            status = waiting;
            dumpDocument(*pDes, layout, *pNi, waiting + 2);
            MDBG(LV_LOG_ENTRY, "", "", "[%s:%d] %s GetMultipleImage out(Success)\n", "Interface_INT", __LINE__,
                 __func__);
        } else {
            *pDes = nullptr;
            MDBG(LV_LOG_ENTRY, "", "", "[%s:%d] %s Fail\n", "Interface_INT", __LINE__, __func__);
            result = ERR_FAIL;
            status = SS_NODATA;
        }
    }
    if (pStatus != nullptr)
        *pStatus = status;
    return result;
}

bool MultiDocumentWaiting()
{
    auto storeLock = MCDLockStore();
    const MCDStore &store = MCDResultStore();
    return store.pOutImage != nullptr && store.nextIndex < store.DocOutNumber;
}
