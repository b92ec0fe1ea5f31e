#pragma once

#include "core/RawValue.h"

#include <QList>

// Why a tunnel ran without post-quantum protection; stored and reported by its raw text.
enum class PostQuantumFallbackReason { timeout, noService, error, notOffered };

// "timeout", "no_service", "error", "not_offered".
template <>
std::optional<PostQuantumFallbackReason> fromRawValue<PostQuantumFallbackReason>(const QString& raw);
QString rawValue(PostQuantumFallbackReason reason);

// Every case, in declaration order.
QList<PostQuantumFallbackReason> allPostQuantumFallbackReasons();
