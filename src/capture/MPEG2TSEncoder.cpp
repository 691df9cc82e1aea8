#include "capture/MPEG2TSEncoder.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <thread>

#include "platform/Check.h"
#include "platform/Clock.h"
#include "platform/SerialQueue.h"

namespace {

constexpr uint32_t kPacketSize = MPEG2TSEncoder::kTSPacketSize;
constexpr uint32_t kBlockSize = MPEG2TSEncoder::MAX_TS_OUTPUT_BUFFER_BYTES;
constexpr uint8_t kSyncByte = 0x47;
constexpr uint32_t kPESHeaderSize = 14;  // start code, stream id, length, flags, PTS only
// PES lengths are 16 bits; the length field counts the 8 header bytes after it.
constexpr uint64_t kPESHeaderBytesAfterLength = 8;
constexpr uint64_t kMaxBoundedPESLength = 65535;
// Presentation times lead the PCR by 0.4 s so that a receiver has decoded a frame before it
// is due.
constexpr uint64_t kPTSOffsetNs = 400'000'000;
// ISO/IEC 13818-1 wants a PCR at least every 100 ms; more often only costs bytes.
constexpr uint64_t kPCRIntervalNs = 100'000'000;
// Tables: SDT every 500 packets, PAT and PMT every 100 (a new reader tunes in quickly).
constexpr uint64_t kSDTPeriodPackets = 500;
constexpr uint64_t kPATPeriodPackets = 100;
// The first media packet of a fresh stream has count 3 (after SDT, PAT, PMT).
constexpr uint64_t kFirstMediaPacketLimit = 4;
// Polling step of the waits for frames (the video encoder delivers about every 33 ms).
constexpr auto kWaitStep = std::chrono::milliseconds(1);

// Section bytes up to the CRC. Transport stream id 1, version 0, program 1 on PID 0x1000.
constexpr uint8_t kPATSection[] = {0x00, 0xB0, 0x0D, 0x00, 0x01, 0xC1, 0x00, 0x00, 0x00, 0x01, 0xF0, 0x00};
// Program 1, PCR on PID 0x100, H.264 (type 0x1B) on 0x100; AAC/ADTS (type 0x0F) on 0x101 follows
// with audio. Byte 2 is the section length: 18 without audio, 23 with it.
constexpr uint8_t kPMTSection[] = {0x02, 0xB0, 0x12, 0x00, 0x01, 0xC1, 0x00, 0x00, 0xE1,
                                   0x00, 0xF0, 0x00, 0x1B, 0xE1, 0x00, 0xF0, 0x00};
constexpr uint8_t kPMTAudioEntry[] = {0x0F, 0xE1, 0x01, 0xF0, 0x00};
constexpr uint8_t kPMTSectionLengthWithAudio = 0x17;
// Service 1 of original network 0xFF01, running, one service descriptor (digital television)
// with a nine-byte provider name and a nine-byte service name; the lengths depend on both.
constexpr uint8_t kSDTSection[] = {0x42, 0xF0, 0x28, 0x00, 0x01, 0xC1, 0x00, 0x00, 0xFF, 0x01,
                                   0xFF, 0x00, 0x01, 0xFC, 0x80, 0x17, 0x48, 0x15, 0x01, 0x09,
                                   'O',  'r',  'v',  'a',  'n',  't',  'i',  'd',  'e',  0x09,
                                   'S',  'e',  'r',  'v',  'i',  'c',  'e',  '0',  '1'};

constexpr std::array<uint32_t, 256> makeCRCTable()
{
    std::array<uint32_t, 256> table{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t crc = i << 24;
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
        table[i] = crc;
    }
    return table;
}
constexpr std::array<uint32_t, 256> kCRCTable = makeCRCTable();

// Header with payload-unit-start and payload only, pointer field 0, the section with its CRC
// (most significant byte first), 0xFF to the end of the packet.
void writeTablePacket(uint8_t* packet, uint16_t pid, uint32_t& counter, const uint8_t* section,
                      size_t sectionSize, const uint8_t* extra = nullptr, size_t extraSize = 0,
                      int lengthOverride = -1)
{
    packet[0] = kSyncByte;
    packet[1] = uint8_t(0x40 | (pid >> 8));
    packet[2] = uint8_t(pid & 0xFF);
    packet[3] = uint8_t(0x10 | (counter % 16));
    ++counter;
    packet[4] = 0x00;
    uint8_t* s = packet + 5;
    std::memcpy(s, section, sectionSize);
    if (extraSize) std::memcpy(s + sectionSize, extra, extraSize);
    if (lengthOverride >= 0) s[2] = uint8_t(lengthOverride);
    const size_t size = sectionSize + extraSize;
    const uint32_t crc = crc32MPEG2(s, size, 0xFFFFFFFFu);
    s[size] = uint8_t(crc >> 24);
    s[size + 1] = uint8_t(crc >> 16);
    s[size + 2] = uint8_t(crc >> 8);
    s[size + 3] = uint8_t(crc);
    uint8_t* end = s + size + 4;
    std::memset(end, 0xFF, size_t(packet + kPacketSize - end));
}

}  // namespace

uint32_t crc32MPEG2(const uint8_t* data, size_t length, uint32_t initial)
{
    uint32_t crc = initial;
    for (size_t i = 0; i < length; ++i) crc = (crc << 8) ^ kCRCTable[((crc >> 24) ^ data[i]) & 0xFF];
    return crc;
}

uint32_t fillWithNullPackets(uint8_t* buffer, size_t size)
{
    const size_t count = size / kPacketSize;
    for (size_t i = 0; i < count; ++i) {
        uint8_t* packet = buffer + i * kPacketSize;
        packet[0] = kSyncByte;
        packet[1] = 0x1F;  // PID 0x1FFF
        packet[2] = 0xFF;
        packet[3] = 0x10;  // payload only, counter 0
        std::memset(packet + 4, 0xFF, kPacketSize - 4);
    }
    return uint32_t(count);
}

MPEG2TSEncoder::MPEG2TSEncoder(bool enableAudio, Options options)
    : enableAudio_(enableAudio), wakeHeldVideo_(options.wakeHeldVideo), wakeRunner_(options.wakeRunner)
{
}

MPEG2TSEncoder::~MPEG2TSEncoder()
{
    setIsTerminated();
    isDeliveryPending_.store(true);
    ownWakeQueue_.reset();  // its pending wake-up refers to this encoder
    orv::MutexLock lock(mutex_);
    outputBlocks_.clear();
    currentVideoChunk_.reset();
    currentAudioChunk_.reset();
}

void MPEG2TSEncoder::setIsTerminated()
{
    isTerminated_.store(true);
    frameManager_.terminate();
    // A reader between its check and its wait holds the mutex: once we have had it, every
    // parked reader sees the flag at this notification.
    {
        orv::MutexLock lock(mutex_);
    }
    outputWritten_.notify_all();
}

bool MPEG2TSEncoder::requestDelivery(uint32_t minRequiredBytes)
{
    if (isTerminated_.load()) return false;
    ORNX_CHECK(minRequiredBytes <= kBlockSize);
    orv::MutexLock lock(mutex_);
    if (!outputBlocks_.empty() && outputBlocks_.front().length >= minRequiredBytes) {
        isDeliveryPending_.store(true);
        return true;
    }
    return false;
}

bool MPEG2TSEncoder::awaitDelivery(uint32_t minRequiredBytes)
{
    ORNX_CHECK(minRequiredBytes <= kBlockSize);
    orv::MutexLock lock(mutex_);
    for (;;) {
        if (isTerminated_.load()) return false;
        if (!outputBlocks_.empty() && outputBlocks_.front().length >= minRequiredBytes) {
            isDeliveryPending_.store(true);
            return true;
        }
        ++waitingReaders_;
        outputWritten_.wait(lock.native());
        --waitingReaders_;
    }
}

QByteArray MPEG2TSEncoder::deliverAvailableMPEG2TSData(uint64_t& earliestCaptureTime,
                                                       uint64_t& latestVideoCaptureTime)
{
    earliestCaptureTime = 0;
    latestVideoCaptureTime = 0;
    QByteArray out;
    {
        orv::MutexLock lock(mutex_);
        if (!outputBlocks_.empty() && outputBlocks_.front().length > 0) {
            TSOutputBlock block = std::move(outputBlocks_.front());
            outputBlocks_.pop_front();
            out = std::move(block.data);
            out.resize(block.length);  // shrinking keeps the buffer: no copy
            earliestCaptureTime = block.earliestCaptureTime;
            latestVideoCaptureTime = block.latestVideoCaptureTime;
        }
        updateStatistics();
        isDeliveryPending_.store(false);
    }
    // A push that came while the hand-out was pending found generation paused: its frame is
    // written now rather than with the next push.
    if (runRequested_.load()) generateMPEG2TSPackets();
    return out;
}

void MPEG2TSEncoder::generateMPEG2TSPackets(uint32_t maxPackets)
{
    // The request is noted before the in-progress check: a run that is ending sees it after
    // clearing isGenerating_ and runs again, so no pushed chunk waits for the next push.
    runRequested_.store(true);
    while (runRequested_.load()) {
        if (isDeliveryPending_.load() || isTerminated_.load() || startPlaybackTime_.load() == 0) return;
        bool idle = false;
        if (!isGenerating_.compare_exchange_strong(idle, true)) return;  // that run runs again for us
        runRequested_.store(false);
        uint32_t written = 0;
        {
            orv::MutexLock lock(mutex_);
            while (!isTerminated_.load() && !isDeliveryPending_.load()) {
                if (!deliverMPEG2TSPacket(nullptr)) break;
                ++packetCount_;
                ++written;
                if (maxPackets != 0 && written > maxPackets) break;
            }
            if (!isTerminated_.load()) scheduleAudioWaitEnd();
            updateStatistics();
        }
        isGenerating_.store(false);
        if (written > 0) outputWritten_.notify_all();
    }
}

void MPEG2TSEncoder::generateSegment()
{
    while (startPlaybackTime_.load() == 0) {
        if (isTerminated_.load()) return;
        std::this_thread::sleep_for(kWaitStep);
    }
    orv::MutexLock lock(mutex_);
    resetStreamLocked();
    collectSegmentFlag_ = true;
    while (!isTerminated_.load()) {
        bool metNewSegment = false;
        if (deliverMPEG2TSPacket(&metNewSegment)) {
            ++packetCount_;
            continue;
        }
        // At least two video packets: the segment holds a frame, end it before the next one.
        if (metNewSegment && videoPacketCount_ >= 2) break;
        std::this_thread::sleep_for(kWaitStep);
    }
    collectSegmentFlag_ = false;
    updateStatistics();
}

void MPEG2TSEncoder::resetStream()
{
    orv::MutexLock lock(mutex_);
    resetStreamLocked();
}

void MPEG2TSEncoder::resetStreamLocked()
{
    currentVideoChunk_.reset();
    currentAudioChunk_.reset();
    outputBlocks_.clear();
    bufferedOutputBytes_.store(0);
    earliestOutputCaptureTime_.store(0);
    isDeliveryPending_.store(false);
    videoChunkPosition_ = 0;
    audioChunkPosition_ = 0;
    writeCursor_ = 0;
    lastPCRTime_ = 0;
    latestAudioCaptureTime_ = 0;
    audioWaitFrameTime_ = 0;
    audioWaitWakeScheduled_ = false;
    packetCount_ = 0;
    videoPacketCount_ = 0;
    videoCounter_ = audioCounter_ = patCounter_ = pmtCounter_ = sdtCounter_ = 0;
}

void MPEG2TSEncoder::deliverNullPacket()
{
    orv::MutexLock lock(mutex_);
    fillWithNullPackets(reserveNextPacket(), kPacketSize);
    writeCursor_ += kPacketSize;
    outputBlocks_.back().length = writeCursor_;
}

uint64_t MPEG2TSEncoder::bufferedStreamBytes() const
{
    return frameManager_.bufferedVideoBytes() + frameManager_.bufferedAudioBytes() +
           bufferedOutputBytes_.load();
}

uint64_t MPEG2TSEncoder::earliestBufferedCaptureTime() const
{
    const uint64_t v = frameManager_.frontVideoCaptureTime();
    const uint64_t a = frameManager_.frontAudioCaptureTime();
    const uint64_t e = earliestOutputCaptureTime_.load();
    // Audio counts only ahead of queued video: with no video queued nothing can be written.
    const uint64_t c = (a != 0 && a < v) ? a : v;
    return (e == 0 || (c != 0 && c < e)) ? c : e;
}

uint8_t* MPEG2TSEncoder::reserveNextPacket()
{
    if (outputBlocks_.empty() || writeCursor_ + kPacketSize > kBlockSize) {
        updateStatistics();
        TSOutputBlock block;
        block.data = QByteArray(kBlockSize, Qt::Uninitialized);
        ORNX_CHECK(block.data.size() == kBlockSize);
        outputBlocks_.push_back(std::move(block));
        writeCursor_ = 0;
    }
    return reinterpret_cast<uint8_t*>(outputBlocks_.back().data.data()) + writeCursor_;
}

bool MPEG2TSEncoder::deliverMPEG2TSPacket(bool* metNewSegment)
{
    uint8_t* packet = reserveNextPacket();
    uint64_t time = 0;
    bool isVideo = false;
    if (packetCount_ % kSDTPeriodPackets == 0)
        writeSDT(packet);
    else if (packetCount_ % kPATPeriodPackets == 1)
        writePAT(packet);
    else if (packetCount_ % kPATPeriodPackets == 2)
        writePMT(packet);
    else if (!deliverMediaPacket(packet, &time, &isVideo, metNewSegment))
        return false;

    writeCursor_ += kPacketSize;
    TSOutputBlock& block = outputBlocks_.back();
    block.length = writeCursor_;
    if (block.earliestCaptureTime == 0) block.earliestCaptureTime = time;
    if (isVideo) {
        if (block.earliestVideoCaptureTime == 0) block.earliestVideoCaptureTime = time;
        block.latestVideoCaptureTime = time;
    }
    return true;
}

void MPEG2TSEncoder::writePAT(uint8_t* packet)
{
    writeTablePacket(packet, 0x0000, patCounter_, kPATSection, sizeof kPATSection);
}

void MPEG2TSEncoder::writePMT(uint8_t* packet)
{
    if (enableAudio_)
        writeTablePacket(packet, 0x1000, pmtCounter_, kPMTSection, sizeof kPMTSection, kPMTAudioEntry,
                         sizeof kPMTAudioEntry, kPMTSectionLengthWithAudio);
    else
        writeTablePacket(packet, 0x1000, pmtCounter_, kPMTSection, sizeof kPMTSection);
}

void MPEG2TSEncoder::writeSDT(uint8_t* packet)
{
    writeTablePacket(packet, 0x0011, sdtCounter_, kSDTSection, sizeof kSDTSection);
}

MPEG2TSEncoder::Selection MPEG2TSEncoder::selectNextChunk()
{
    // A PES packet in progress is always finished first: PES packets never interleave.
    if (audioChunkPosition_ != 0) return {Kind::Audio, currentAudioChunk_->captureTime, false};
    if (videoChunkPosition_ != 0) return {Kind::Video, currentVideoChunk_->captureTime, false};

    // The time is read before the flag; the pusher publishes the flag first.
    const uint64_t v = frameManager_.frontVideoCaptureTime();
    const bool vFlag = frameManager_.frontVideoIsNewHLSSegment();
    if (videoPacketCount_ == 0) {
        // The stream starts with video. Until a frame is queued nothing is written; the
        // caller's next run (a push, or a waiting reader's poll) tries again.
        if (v == 0) return {};
        return {Kind::Video, v, vFlag};
    }
    const uint64_t a = frameManager_.frontAudioCaptureTime();
    latestAudioCaptureTime_ = std::max(latestAudioCaptureTime_, a);
    // Video waits while it is ahead of every audio chunk seen; audio goes only ahead of a
    // later queued video frame. A frame held for sound goes once its wait is over.
    if (v != 0 && (v <= latestAudioCaptureTime_ || !enableAudio_)) return {Kind::Video, v, vFlag};
    if (a != 0 && a < v) return {Kind::Audio, a, false};
    if (v != 0 && audioWaitIsOver(v)) return {Kind::Video, v, vFlag};
    return {};
}

bool MPEG2TSEncoder::audioWaitIsOver(uint64_t v)
{
    if (v != audioWaitFrameTime_) {
        audioWaitFrameTime_ = v;
        audioWaitWakeScheduled_ = false;
    }
    return uint64_t(orv::nowNs()) >= v + kMaxAudioWaitNs;
}

void MPEG2TSEncoder::scheduleAudioWaitEnd()
{
    if (!wakeHeldVideo_ || audioWaitFrameTime_ == 0 || audioWaitWakeScheduled_ ||
        frameManager_.frontVideoCaptureTime() != audioWaitFrameTime_)
        return;
    audioWaitWakeScheduled_ = true;
    if (!wakeRunner_) {
        ownWakeQueue_ = std::make_unique<orv::SerialQueue>(QStringLiteral("MPEG2TSEncoderAudioWaitQueue"));
        wakeRunner_ = ownWakeQueue_.get();
    }
    const int64_t due = int64_t(audioWaitFrameTime_ + kMaxAudioWaitNs);
    wakeRunner_->postDelayed(std::max<int64_t>(due - orv::nowNs(), 0), [this] { generateMPEG2TSPackets(0); });
}

bool MPEG2TSEncoder::deliverMediaPacket(uint8_t* packet, uint64_t* time, bool* isVideo, bool* metNewSegment)
{
    const Selection selection = selectNextChunk();
    if (selection.kind == Kind::None) return false;
    const bool video = selection.kind == Kind::Video;
    uint64_t& position = video ? videoChunkPosition_ : audioChunkPosition_;
    std::unique_ptr<DataChunk>& current = video ? currentVideoChunk_ : currentAudioChunk_;
    const bool startsPES = position == 0;

    if (collectSegmentFlag_ && video && startsPES && selection.isNewHLSSegment) {
        if (metNewSegment) *metNewSegment = true;
        if (videoPacketCount_ > 0) return false;  // the segment ends before this frame
    }
    if (startsPES) {
        if (!video) ORNX_CHECK(enableAudio_);
        current = video ? frameManager_.popVideoFrame() : frameManager_.popAudioDataChunk();
        if (!current) return false;  // the queues were terminated meanwhile
    }
    DataChunk& chunk = *current;
    *time = chunk.captureTime;
    *isVideo = video;

    // Video carries an adaptation field exactly when a PCR is due, audio on a PES start.
    const uint64_t now = uint64_t(orv::nowNs());
    const bool withPCR = video && (lastPCRTime_ == 0 || now >= lastPCRTime_ + kPCRIntervalNs);
    const bool withAdaptationField = video ? withPCR : startsPES;

    uint32_t& counter = video ? videoCounter_ : audioCounter_;
    packet[0] = kSyncByte;
    packet[1] = uint8_t((startsPES ? 0x40 : 0x00) | 0x01);
    packet[2] = video ? 0x00 : 0x01;
    packet[3] = uint8_t((counter % 16) | (withAdaptationField ? 0x20 : 0x00) | 0x10);
    ++counter;

    uint32_t offset = 4;
    if (withAdaptationField) {
        packet[4] = withPCR ? 7 : 1;
        uint8_t flags = 0;
        if ((!video && startsPES) || (video && packetCount_ < kFirstMediaPacketLimit))
            flags |= 0x40;  // random access indicator
        if (withPCR) flags |= 0x10;
        packet[5] = flags;
        offset = 6;
        if (withPCR) {
            lastPCRTime_ = now;
            writePCR(packet + 6);
            offset = 12;
        }
    }
    if (video) ++videoPacketCount_;

    // Payload: the PES header on a start, then as much of the chunk as fits.
    const uint32_t payloadStart = offset;
    uint32_t room = kPacketSize - offset;
    uint32_t cursor = offset;
    if (startsPES) {
        writePESHeader(packet + cursor, chunk, video);
        cursor += kPESHeaderSize;
        room -= kPESHeaderSize;
    }
    uint64_t count = std::min<uint64_t>(room, chunk.size - position);
    // One spare byte would need an adaptation field of length 0: leave two instead.
    if (!withAdaptationField && count == room - 1) count = room - 2;
    std::memcpy(packet + cursor, chunk.data.get() + position, count);
    cursor += uint32_t(count);
    position += count;

    const uint32_t gap = room - uint32_t(count);
    if (gap > 0) {
        // Move the payload to the end of the packet and stuff the adaptation field.
        const uint32_t payloadSize = cursor - payloadStart;
        std::memmove(packet + kPacketSize - payloadSize, packet + payloadStart, payloadSize);
        if (!withAdaptationField) {
            packet[3] |= 0x20;
            packet[4] = uint8_t(gap - 1);
            packet[5] = 0x00;
            std::memset(packet + 6, 0xFF, gap - 2);
        } else {
            packet[4] = uint8_t(packet[4] + gap);
            std::memset(packet + payloadStart, 0xFF, gap);
        }
    }
    if (position >= chunk.size) {
        current.reset();
        position = 0;  // the next packet of this stream starts a new PES packet
    }
    return true;
}

void MPEG2TSEncoder::writePCR(uint8_t* field)
{
    const uint64_t start = startPlaybackTime_.load();
    ORNX_CHECK(start > 0);
    const uint64_t origin = start + playbackAccelerationAccumulatedTime_.load();
    // Stream time; a clock reading before the origin (never in a session) counts as 0.
    const uint64_t t = lastPCRTime_ > origin ? lastPCRTime_ - origin : 0;
    const uint64_t base = t * 9 / 100'000;              // 90 kHz
    const uint64_t extension = (t * 27 / 1'000) % 300;  // 27 MHz remainder
    field[0] = uint8_t(base >> 25);
    field[1] = uint8_t(base >> 17);
    field[2] = uint8_t(base >> 9);
    field[3] = uint8_t(base >> 1);
    field[4] = uint8_t(((base & 1) << 7) | 0x7E | ((extension >> 8) & 1));
    field[5] = uint8_t(extension);
}

void MPEG2TSEncoder::writePESHeader(uint8_t* out, const DataChunk& chunk, bool isVideo) const
{
    ORNX_CHECK(startPlaybackTime_.load() > 0);
    out[0] = 0x00;
    out[1] = 0x00;
    out[2] = 0x01;
    out[3] = isVideo ? 0xE0 : 0xC0;
    const uint64_t length = chunk.size + kPESHeaderBytesAfterLength;
    const uint64_t field = length <= kMaxBoundedPESLength ? length : 0;  // 0: unbounded
    out[4] = uint8_t(field >> 8);
    out[5] = uint8_t(field);
    out[6] = 0x80;  // marker bits, not scrambled
    out[7] = 0x80;  // PTS only
    out[8] = 5;     // header data length
    const uint64_t pts = (chunk.pts + kPTSOffsetNs) * 9 / 100'000;
    out[9] = uint8_t(0x20 | ((pts >> 29) & 0x0E) | 0x01);
    out[10] = uint8_t(pts >> 22);
    out[11] = uint8_t(((pts >> 14) & 0xFE) | 0x01);
    out[12] = uint8_t(pts >> 7);
    out[13] = uint8_t(((pts << 1) & 0xFE) | 0x01);
}

void MPEG2TSEncoder::updateStatistics()
{
    uint64_t total = 0;
    uint64_t earliest = 0;
    for (const TSOutputBlock& block : outputBlocks_) {
        total += block.length;
        // Blocks holding only table packets (time 0) carry no capture time.
        if (block.earliestCaptureTime != 0 && (earliest == 0 || earliest > block.earliestCaptureTime))
            earliest = block.earliestCaptureTime;
    }
    bufferedOutputBytes_.store(total);
    earliestOutputCaptureTime_.store(earliest);
}
