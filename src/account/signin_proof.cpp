/*
 * Makes the random texts and the hash that tie a browser sign-in to this client. Random bytes and
 * the digest pass through the same URL-safe encoding, so the results fit in a query without
 * escaping.
 */
#include "account/signin_proof.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QRandomGenerator>
#include <array>

namespace mirla {
namespace {

std::string url_safe_base64(const QByteArray& bytes) {
    return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals).toStdString();
}

// 32 bytes: 256 bits, the size that gives a 43-character verifier.
std::string random_text() {
    // Eight words of 4 bytes; unpadded base64 turns 30 bytes into 40 characters and the last 2
    // into 3.
    std::array<quint32, 8> words{};
    QRandomGenerator::system()->fillRange(words.data(), words.size());
    return url_safe_base64(QByteArray(reinterpret_cast<const char*>(words.data()), sizeof words));
}

}  // namespace

std::string s256_challenge(const std::string& verifier) {
    // The hash covers the verifier's characters, not the random bytes they encode.
    const QByteArray digest = QCryptographicHash::hash(
        QByteArray(verifier.data(), static_cast<qsizetype>(verifier.size())), QCryptographicHash::Sha256);
    return url_safe_base64(digest);
}

SigninProof new_signin_proof() {
    // Two separate draws, so knowing `state` tells nothing about `code_verifier`.
    SigninProof proof{random_text(), random_text(), {}};
    proof.code_challenge = s256_challenge(proof.code_verifier);
    return proof;
}

}  // namespace mirla
