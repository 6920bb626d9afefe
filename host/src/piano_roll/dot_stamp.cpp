#include "piano_roll/dot_stamp.hpp"

namespace plix::piano_roll {

DotStamp::DotStamp(const ImDrawList* dl, float radius, ImU32 fill, ImU32 ring, float ring_thickness) {
    // Drawn about the origin, each vertex is the offset the toolkit adds to a centre, so a copy
    // moved to a centre lands where the toolkit's own circle would.
    ImDrawList scratch(dl->_Data);
    scratch._ResetForNewFrame();
    scratch.Flags = dl->Flags;
    scratch._FringeScale = dl->_FringeScale;
    scratch.AddCircleFilled(ImVec2(0, 0), radius, fill);
    scratch.AddCircle(ImVec2(0, 0), radius, ring, 0, ring_thickness);
    vtx_.swap(scratch.VtxBuffer);
    idx_.swap(scratch.IdxBuffer);
}

void DotStamp::draw(ImDrawList* dl, ImVec2 centre) const {
    if (vtx_.empty()) return;
    dl->PrimReserve(idx_.Size, vtx_.Size);
    // Read after the reserve: a list past 65,536 vertices starts a new offset there.
    const unsigned base = dl->_VtxCurrentIdx;
    for (const ImDrawVert& v : vtx_) {
        *dl->_VtxWritePtr = v;
        dl->_VtxWritePtr->pos.x += centre.x;
        dl->_VtxWritePtr->pos.y += centre.y;
        ++dl->_VtxWritePtr;
    }
    for (const ImDrawIdx i : idx_) *dl->_IdxWritePtr++ = static_cast<ImDrawIdx>(base + i);
    dl->_VtxCurrentIdx += static_cast<unsigned>(vtx_.Size);
}

}  // namespace plix::piano_roll
