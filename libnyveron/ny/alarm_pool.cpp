// The matrix pool: frame-sized matrices that the engine hands out shared
// come back to it and serve again.
#include "alarm_p.h"

#include <mutex>

namespace {

// The spare matrices a pool keeps: at most this many, and no more bytes than
// this (a frame of many gates is not kept at all).
constexpr size_t kPoolMaxSpare = 8;
constexpr size_t kPoolMaxSpareBytes = size_t(8) << 20;

} // namespace

NyMatrixPool::NyMatrixPool() : mState(std::make_shared<State>())
{
}

NyMatrixPool::State::~State()
{
    for (NyMatrixFloat* m : spare)
        delete m;
}

void NyMatrixPool::giveBack(const std::shared_ptr<State>& state, NyMatrixFloat* m)
{
    const size_t bytes = size_t(m->size()) * sizeof(float);
    {
        std::lock_guard<std::mutex> lock(state->mutex);
        if (state->spare.size() < kPoolMaxSpare && state->spareBytes + bytes <= kPoolMaxSpareBytes) {
            state->spare.push_back(m);
            state->spareBytes += bytes;
            return;
        }
    }
    delete m;
}

QSharedPointer<NyMatrixFloat> NyMatrixPool::acquire(int rows)
{
    NyMatrixFloat* m = nullptr;
    {
        std::lock_guard<std::mutex> lock(mState->mutex);
        // The newest spare of the right size, else any (resized below).
        for (size_t k = mState->spare.size(); k-- > 0;) {
            if (mState->spare[k]->rows() == rows || k == 0) {
                m = mState->spare[k];
                mState->spare.erase(mState->spare.begin() + ptrdiff_t(k));
                mState->spareBytes -= size_t(m->size()) * sizeof(float);
                break;
            }
        }
    }
    if (!m)
        m = new NyMatrixFloat;
    if (m->rows() != rows)
        m->resize(rows, kChannels);
    std::shared_ptr<State> state = mState;
    return QSharedPointer<NyMatrixFloat>(m, [state](NyMatrixFloat* p) { giveBack(state, p); });
}
