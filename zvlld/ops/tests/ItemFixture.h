// ItemFixture.h - a scanner item over the scripted scanner, for the tests of
// the device operations that work on an item.
#pragma once

#include "device/CScanner.h"
#include "manager/CScannerManagerScannerItem.h"
#include "device/tests/FakeScanner.h"
#include "support/ByteOrder.h"
#include "support/LocalClock.h"

#include <gtest/gtest.h>

#include <ctime>
#include <initializer_list>
#include <memory>
#include <vector>

namespace zvlld::testing {

inline std::time_t FixedNow()
{
    std::tm t{};
    t.tm_year = 2026 - 1900;
    t.tm_mon = 11;
    t.tm_mday = 13;
    t.tm_hour = 10;
    t.tm_isdst = -1;
    return std::mktime(&t);
}

// An inquiry record the model accepts: version 2, full length.
inline std::vector<uint8_t> BaseInquiry()
{
    std::vector<uint8_t> inq(kInquiryDataSize, 0);
    inq[2] = 2;
    writeBE16(&inq[3], static_cast<uint16_t>(kInquiryDataSize));
    return inq;
}

// An inquiry record of a feeder scanner that the parameter check lets scan
// GrayScan() and its colour and lineart variants: lineart, gray and colour
// (also JPEG colour); feeder front, rear and duplex; 50 to 600 dpi.
inline std::vector<uint8_t> ScanInquiry()
{
    std::vector<uint8_t> inq = BaseInquiry();
    inq[52] = 0x01;              // colour
    inq[53] = 0x09;              // lineart, 8-bit gray
    writeBE16(&inq[54], 0x0070); // feeder front, rear, duplex
    writeBE16(&inq[58], 600);    // optical resolution
    writeBE16(&inq[60], 600);    // feeder motor resolution
    writeBE16(&inq[62], 600);    // flatbed motor resolution
    writeBE16(&inq[94], 50);     // minimum resolution
    return inq;
}

class ItemFixture : public ::testing::Test {
protected:
    void SetUp() override { SetTimeSourceForTest(FixedNow); }
    void TearDown() override { SetTimeSourceForTest(nullptr); }

    /*
     * Builds the item: the scripted scanner as its I/O object, a model with
     * the given features, the inquiry record and extended table, and the
     * gamma buffer of the device open (ramp tables).
     */
    void Build(const std::vector<uint8_t> &inquiry, std::initializer_list<uint32_t> features = {},
               const std::vector<uint8_t> &eat = std::vector<uint8_t>(8, 0))
    {
        featureList.assign(features);
        featureList.push_back(0);
        auto fake = std::make_unique<FakeScanner>();
        io = fake.get();
        item.pIoObject = std::move(fake);
        item.pScanner = std::make_unique<CScanner>(featureList.data());
        ASSERT_TRUE(item.pScanner->SetInquiryData(inquiry.data(), eat.data()));
        const uint32_t table = (inquiry[120] >> 4) == 1 ? 512 : 256;
        item.Gamma.pBuffer.reset(new uint8_t[table * 8]);
        for (uint32_t i = 0; i < table * 8; ++i)
            item.Gamma.pBuffer[i] = static_cast<uint8_t>(i % table);
        item.Gamma.wBytesPerHead = static_cast<uint16_t>(table * 4);
    }

    void SetScan(const SCANPARAMETER_VER200 &scan)
    {
        SCANPARAMETER_VER200 copy = scan;
        item.pScanner->SetAPScanParameter(&copy);
    }

    std::vector<uint32_t> featureList;
    CScannerManagerScannerItem item;
    FakeScanner *io = nullptr;
};

inline SCANPARAMETER_VER200 GrayScan(uint16_t method = 1)
{
    SCANPARAMETER_VER200 s{};
    s.Version = 200;
    s.Size = sizeof s;
    s.BaseRes = 300;
    s.XRes = s.YRes = 300;
    s.PixelNum = 100;
    s.BytesPerLine = 100;
    s.LineNum = 10;
    s.ScanMode = 2;
    s.BitsPerPixel = 8;
    s.ScanMethod = method;
    return s;
}

} // namespace zvlld::testing
