/*
 * Writes and reads the frames of the page's socket. A writer reserves four bytes for the length,
 * appends the kind and fields, and fills the length in when Bytes is called. CompleteFrameLength
 * finds a whole frame in received bytes, and a reader then takes what follows its length field.
 */
#include "platform/web/PageChannel.h"

#include <cstdint>

namespace web {

namespace {

void PutNumber(std::string& out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(char((value >> (8 * i)) & 0xFF));
}

uint32_t GetNumber(const char* at) {
  uint32_t value = 0;
  // Without the uint8_t step, a byte from 0x80 up could sign-extend and overwrite the higher bits.
  for (int i = 0; i < 4; ++i) value |= uint32_t(uint8_t(at[i])) << (8 * i);
  return value;
}

}  // namespace

CFrameWriter::CFrameWriter(EMessage kind) {
  m_bytes.assign(4, '\0');
  m_bytes.push_back(char(kind));
}

CFrameWriter& CFrameWriter::Number(uint32_t value) {
  PutNumber(m_bytes, value);
  return *this;
}

CFrameWriter& CFrameWriter::Text(const std::string& text) {
  PutNumber(m_bytes, uint32_t(text.size()));
  m_bytes += text;
  return *this;
}

const std::string& CFrameWriter::Bytes() {
  // The length leaves out its own four bytes: a kind and one number give 5.
  const uint32_t length = uint32_t(m_bytes.size() - 4);
  for (int i = 0; i < 4; ++i) m_bytes[size_t(i)] = char((length >> (8 * i)) & 0xFF);
  return m_bytes;
}

EMessage CFrameReader::Kind() {
  if (!m_ok || m_size - m_at < 1) {
    m_ok = false;
    return EMessage(0);
  }
  return EMessage(uint8_t(m_data[m_at++]));
}

uint32_t CFrameReader::Number() {
  if (!m_ok || m_size - m_at < 4) {
    m_ok = false;
    return 0;
  }
  const uint32_t value = GetNumber(m_data + m_at);
  m_at += 4;
  return value;
}

std::string CFrameReader::Text() {
  const uint32_t length = Number();
  // Comparing with the bytes left avoids a sum that could overflow.
  if (!m_ok || m_size - m_at < length) {
    m_ok = false;
    return {};
  }
  std::string text(m_data + m_at, length);
  m_at += length;
  return text;
}

size_t CompleteFrameLength(const char* data, size_t size, size_t limit) {
  if (size < 4) return 0;
  const uint32_t length = GetNumber(data);
  if (length == 0 || length > limit) return SIZE_MAX;
  return size - 4 >= length ? size_t(length) + 4 : 0;
}

}  // namespace web
