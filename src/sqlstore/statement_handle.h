#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "sqlstore/backend.h"

namespace kelt::sqlstore {

// A kept statement borrowed for one call: binds are 1-based; the statement is reset and its
// bindings cleared when the handle goes, ready for the next call. A statement that could not
// be prepared (null) fails its step.
class CStatementHandle {
public:
    explicit CStatementHandle(IStatement* stmt) : stmt_(stmt) {}
    ~CStatementHandle() {
        if (stmt_) {
            stmt_->Reset();
        }
    }
    CStatementHandle(const CStatementHandle&) = delete;
    CStatementHandle& operator=(const CStatementHandle&) = delete;

    CStatementHandle& Bind(int index, int64_t value) {
        if (stmt_) {
            stmt_->Bind(index, value);
        }
        return *this;
    }
    CStatementHandle& Bind(int index, const std::string& text) {
        if (stmt_) {
            stmt_->Bind(index, text);
        }
        return *this;
    }
    CStatementHandle& BindBytes(int index, std::span<const uint8_t> bytes) {
        if (stmt_) {
            stmt_->BindBytes(index, bytes);
        }
        return *this;
    }
    StepResult Step() { return stmt_ ? stmt_->Step() : StepResult::Error; }
    bool Run() { return Step() == StepResult::Done; }
    // One row expected (a RETURNING or a single-row select).
    bool Row() { return Step() == StepResult::Row; }
    int64_t Changes() const { return stmt_ ? stmt_->Changes() : 0; }
    int32_t Int(int column) const { return static_cast<int32_t>(stmt_->Int64(column)); }
    int64_t Int64(int column) const { return stmt_->Int64(column); }
    std::string Text(int column) const { return stmt_->Text(column); }
    std::string Bytes(int column) const { return stmt_->Bytes(column); }

private:
    IStatement* stmt_;
};

// Rolls back unless committed, so that an early return never leaves half a change behind.
class CTransaction {
public:
    explicit CTransaction(IBackend& backend) : backend_(backend), ok_(backend.Begin()) {}
    ~CTransaction() {
        if (ok_ && !committed_ && backend_.Connected()) {
            backend_.Rollback();
        }
    }
    CTransaction(const CTransaction&) = delete;
    CTransaction& operator=(const CTransaction&) = delete;
    bool ok() const { return ok_; }
    bool Commit() {
        committed_ = backend_.Commit();
        return committed_;
    }

private:
    IBackend& backend_;
    bool ok_ = false;
    bool committed_ = false;
};

}  // namespace kelt::sqlstore
