// The synthesiser's G.711 writer against libsndfile as the independent reader: every 16-bit value
// comes back as the nearest value that the encoding can hold, and an odd number of 8-bit samples
// still makes a file that reads back whole.
#include "WavProbe.h"
#include "prompts/WavWriter.h"

#include <gtest/gtest.h>

#include <QDir>

#include <sndfile.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <vector>

namespace {

struct EncodingCase {
    prompts::WavEncoding encoding;
    int format;
    const char *name;
};

class G711Writer : public testing::TestWithParam<EncodingCase> { };

TEST_P(G711Writer, EveryValueComesBackAsTheNearestItCanHold)
{
    const EncodingCase c = GetParam();
    std::vector<std::int16_t> ramp;
    for (int value = -32768; value <= 32767; ++value)
        ramp.push_back(static_cast<std::int16_t>(value));
    ramp.push_back(0); // an odd count: the data chunk needs its pad byte
    const QString path = QDir::temp().filePath(QString::fromLatin1(c.name) + QStringLiteral("-ramp.wav"));
    ASSERT_EQ(prompts::WriteWavMono(path.toStdString(), 8000, c.encoding, ramp), "");

    const WavProbe wav = ProbeWav(path);
    ASSERT_TRUE(wav.opened) << wav.error.toStdString();
    EXPECT_EQ(wav.format, SF_FORMAT_WAV | c.format);
    EXPECT_EQ(wav.sampleRate, 8000);
    ASSERT_EQ(wav.samples.size(), ramp.size());

    // What the reader decodes is the encoding's set of values; each sample must be the nearest one.
    const std::set<int> held(wav.samples.begin(), wav.samples.end());
    EXPECT_GE(held.size(), 254u);
    EXPECT_LE(held.size(), 256u);
    for (std::size_t i = 0; i < ramp.size(); ++i) {
        const int wanted = ramp[i];
        const auto above = held.lower_bound(wanted);
        int nearest = above == held.end() ? *held.rbegin() : *above;
        if (above != held.begin() && (above == held.end() || wanted - *std::prev(above) < *above - wanted))
            nearest = *std::prev(above);
        ASSERT_EQ(std::abs(wav.samples[i] - wanted), std::abs(nearest - wanted)) << "value " << wanted;
    }
}

INSTANTIATE_TEST_SUITE_P(Encodings, G711Writer,
                         testing::Values(EncodingCase{prompts::WavEncoding::MuLaw, SF_FORMAT_ULAW, "ulaw"},
                                         EncodingCase{prompts::WavEncoding::ALaw, SF_FORMAT_ALAW, "alaw"}),
                         [](const testing::TestParamInfo<EncodingCase> &caseInfo) {
                             return std::string(caseInfo.param.name);
                         });

} // namespace
