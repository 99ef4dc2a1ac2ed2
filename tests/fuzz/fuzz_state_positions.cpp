// Machine state: positions by kind, the position display readers of every generation, speeds,
// per-spindle data, servo and spindle meters and the diagnosis readers, each into a caller
// record of exactly the size its bound allows.
#include "core/traits.h"
#include "core/unexported.h"
#include "harness.h"
#include "telma.h"

namespace {

// The size is counted in elements, not bytes, and the block is released with std::free. Several
// readers below get no length at all, so the element count passed here must match what the reader
// is entitled to write.
template <class T>
T* exactArray(std::size_t n) {
    return reinterpret_cast<T*>(fuzz::exactBytes(sizeof(T) * n));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::FedHandle f(data, size);
    if (!f.ok()) return 0;
    const unsigned short h = f.handle();
    const core::Handle& r = f.record();
    // Both limits are taken from the handle's own record, which the harness fills from the input.
    // They size the per-axis and per-spindle arrays whose readers take no length, so buffer and
    // reader depend on the same state.
    const int axisLimit = core::pathAxisLimit(r);
    const int spindleLimit = core::pathSpindleLimit(r);
    // Runs from -1 to 4, so a value below the first kind is tried as well: a byte of 6 gives -1
    // and a byte of 11 gives 4.
    const short type = static_cast<short>(static_cast<int>(f.arg(1) % 6) - 1);
    // Between 1 and 40 entries. It stays unchanged as the capacity, while the calls below update a
    // copy.
    const short count = static_cast<short>(1 + f.arg(2) % 40);
    switch (f.arg(0) % 12) {
        case 0: {
            // The length the caller states is the record's size; the reply decides the need.
            const short length = static_cast<short>(f.arg16(2) & 0x1FF);
            auto* rec = reinterpret_cast<PositionValues*>(fuzz::exactBytes(static_cast<std::size_t>(length)));
            // Going through int8_t lets the byte stand for negative axes too: 0xFF becomes -1 and
            // 0x80 becomes -128. The second reader gets -1 directly and reuses the same record and
            // length.
            const short axis = static_cast<short>(static_cast<std::int8_t>(f.arg(4)));
            (void)cnc_rdpos(h, static_cast<long>(f.arg(5)), axis, length, rec);
            (void)cnc_rdmovrlap(h, -1, length, rec);
            std::free(rec);
            break;
        }
        case 1: {
            auto* x = exactArray<PositionExDigit>(static_cast<std::size_t>(axisLimit));
            (void)inter_rdpos_exdgt(h, f.arg(3), x);
            std::free(x);
            break;
        }
        // Both readers share this body because they have the same signature and differ in how many
        // elements one count stands for.
        case 2:
        case 3: {
            const bool display = f.arg(0) % 12 == 2;
            short n = count;
            // The display reader is given four elements per count and the other one two, so a
            // count of 3 allocates 12 or 6. The factor has to match the reader, or the buffer no
            // longer marks its true bound.
            auto* el = exactArray<PositionElement>(static_cast<std::size_t>(count) * (display ? 4 : 2));
            const short rc = display ? cnc_rdposition(h, type, &n, el) : cnc_rdhndintrpt(h, type, &n, el);
            // On success the returned n is still in units of the count passed in, not in elements,
            // so it is compared with count and not with the array's size.
            if (rc == 0) FUZZ_CHECK(n >= 0 && n <= count);
            std::free(el);
            break;
        }
        case 4: {
            // Two elements are allocated whatever type is, including -1 and the values past the
            // first kinds, so no type may write more than that.
            auto* s = exactArray<SpeedElement>(2);
            (void)cnc_rdspeed(h, type, s);
            std::free(s);
            break;
        }
        case 5: {
            // Sign-extended like the axis above, so 0xFE asks for spindle -2. Both readers get the
            // same number but separate records of their own type.
            const short spindle = static_cast<short>(static_cast<std::int8_t>(f.arg(3)));
            auto* d4 = exactArray<SpindleData4>(1);
            (void)cnc_acts2(h, spindle, d4);
            std::free(d4);
            auto* d2 = exactArray<SpindleData2>(1);
            (void)cnc_rdspgear(h, spindle, d2);
            std::free(d2);
            break;
        }
        case 6: {
            // A fresh copy per case, as the reader overwrites it with the number of meters it
            // delivered. One element per count here, unlike the spindle meters.
            short n = count;
            auto* el = exactArray<LoadElement>(static_cast<std::size_t>(count));
            if (cnc_rdsvmeter(h, &n, el) == 0) FUZZ_CHECK(n >= 0 && n <= count);
            std::free(el);
            break;
        }
        case 7: {
            // Twice: the second call may run on the scaled reader the first switched to.
            for (int i = 0; i < 2; ++i) {
                // Reset on each pass, because the first call may have lowered it and the second
                // must start from the full capacity again.
                short n = count;
                // Two elements per count, allocated anew for each pass so that whichever reader
                // runs is held to the same bound.
                auto* el = exactArray<LoadElement>(static_cast<std::size_t>(count) * 2);
                if (cnc_rdspmeter(h, type, &n, el) == 0) FUZZ_CHECK(n >= 0 && n <= count);
                std::free(el);
            }
            break;
        }
        case 8: {
            // The two readers store different widths, 32 bits and then 16 bits per axis, so each
            // gets its own array rather than sharing the wider one.
            auto* a = exactArray<int32_t>(static_cast<std::size_t>(axisLimit));
            (void)cnc_rdloopgain(h, a);
            std::free(a);
            auto* c = exactArray<int16_t>(static_cast<std::size_t>(axisLimit));
            (void)cnc_rdcurrent(h, c);
            std::free(c);
            break;
        }
        case 9: {
            // Three readers over the same spindle limit with elements of 4, 2 and 1 bytes. With 4
            // spindles the blocks are 16, 8 and 4 bytes, so a reader storing too wide a value runs
            // past its own block.
            auto* w = exactArray<uint32_t>(static_cast<std::size_t>(spindleLimit));
            (void)cnc_rdctrldi(h, w);
            std::free(w);
            auto* m = exactArray<int16_t>(static_cast<std::size_t>(spindleLimit));
            (void)cnc_rdopmode(h, m);
            std::free(m);
            auto* b = exactArray<char>(static_cast<std::size_t>(spindleLimit));
            (void)cnc_rdspdlalm(h, b);
            std::free(b);
            break;
        }
        case 10: {
            auto* two = exactArray<int32_t>(2);
            (void)cnc_rdposerrs2(h, two);
            std::free(two);
            auto* n = exactArray<int16_t>(1);
            (void)cnc_rdnspdl(h, n);
            std::free(n);
            break;
        }
        default: {
            // The identity readers fill a single record each, whatever numbers the input asks for.
            // The second reuses the first number only.
            auto* id2 = exactArray<ServoIdData2>(1);
            (void)cnc_rdservoid2(h, f.arg(3), f.arg(4), id2);
            std::free(id2);
            auto* id = exactArray<SpindleIdData>(1);
            (void)cnc_rdfromspindleid(h, f.arg(3), id);
            std::free(id);
        }
    }
    return 0;
}
