// Conversion readers and device input/output ends over the exchange: every record of exactly
// its own size on the heap, however long or short the replies are.
#include <cstdlib>

#include "core/unexported.h"
#include "harness.h"
#include "telma.h"

// Gives a heap block of sizeof(T) bytes viewed as a T. No constructor runs, and the caller
// releases the block with std::free.
template <class T>
T* exact() {
    return reinterpret_cast<T*>(fuzz::exactBytes(sizeof(T)));
}

// Argument 0 picks one of five groups, and the calls within a group run one after another on the
// same handle whatever the earlier ones returned. Larger records come from exact or exactBytes and
// are freed right after use, while single values are locals. The contents are not inspected; what
// matters is that the calls stay inside the memory they were given.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::FedHandle f(data, size);
    if (!f.ok()) return 0;
    const unsigned short h = f.handle();
    switch (f.arg(0) % 5) {
        case 0: {
            // The call takes bare pointers without a length, so the sizes are fixed here: ten
            // elements per array, 20 bytes for the 16-bit ones and 40 for the 32-bit one.
            auto* a = reinterpret_cast<unsigned short*>(fuzz::exactBytes(20));
            auto* b = reinterpret_cast<std::uint32_t*>(fuzz::exactBytes(40));
            auto* c = reinterpret_cast<unsigned short*>(fuzz::exactBytes(20));
            (void)cnc_rdptcnvinfo(h, a, b, c);
            std::free(a);
            std::free(b);
            std::free(c);
            auto* i2 = exact<PtConvInfo2>();
            (void)cnc_rdptcnvinfo2(h, i2);
            std::free(i2);
            break;
        }
        case 1: {
            // Both alarm calls write to this one variable, and the second also runs when the first
            // has failed.
            std::uint32_t alarm = 0;
            char* t1 = reinterpret_cast<char*>(fuzz::exactBytes(256));
            char* t2 = reinterpret_cast<char*>(fuzz::exactBytes(256));
            (void)cnc_rdptcnvalm(h, &alarm, t1, t2);
            std::free(t1);
            std::free(t2);
            (void)cnc_rdptexedistalm(h, &alarm);
            break;
        }
        case 2: {
            auto* a = exact<PtAxisTable>();
            (void)cnc_rdptaxitablestatus(h, 1, 2, a);
            std::free(a);
            auto* s = exact<PtSpindleTable>();
            (void)cnc_rdptsptablestatus(h, 1, 2, s);
            std::free(s);
            auto* x = exact<PtAxisFunctionTable>();
            (void)cnc_rdptaxfunctablestatus(h, 1, x);
            std::free(x);
            break;
        }
        case 3: {
            auto* c = exact<PtComment>();
            (void)cnc_rdptcomment(h, c);
            std::free(c);
            double v = 0;
            (void)cnc_rdptstoptime(h, &v);
            break;
        }
        default: {
            // The three end calls share this result and run without a matching start in this
            // function, so they also cover an end with nothing begun here.
            short result = 0;
            (void)cnc_end_async_read_prog3(h, nullptr, &result);
            (void)cnc_end_async_data_punch(h, 1, &result);
            (void)cnc_end_async_pdf_read(h, &result);
        }
    }
    return 0;
}
