/* The eolconv module: the C API of eolconv.h over Python's bytes-like
 * objects and str. Every conversion goes through one eolconv_state, so the
 * one-shot functions and Converter share a single path. */
#define PY_SSIZE_T_CLEAN
#include <Python.h>
#include <pythread.h>

#include "eolconv.h"

/* From this many input bytes on, the GIL is released while the kernel runs.
 * Below it, the conversion takes about as long as releasing and taking the
 * lock back. */
#define RELEASE_GIL_FROM 16384

static const char* const style_names[] = {NULL, "dos", "mac", "unix"};

static int style_converter(PyObject* object, void* address) {
    int* style = address;
    if (!PyUnicode_Check(object)) {
        PyErr_Format(PyExc_TypeError, "style must be a str ('dos', 'mac' or 'unix'), not %.100s",
                     Py_TYPE(object)->tp_name);
        return 0;
    }
    for (int candidate = EOLCONV_DOS; candidate <= EOLCONV_UNIX; ++candidate) {
        if (PyUnicode_CompareWithASCIIString(object, style_names[candidate]) == 0) {
            *style = candidate;
            return 1;
        }
    }
    PyErr_Format(PyExc_ValueError, "style must be 'dos', 'mac' or 'unix', not %R", object);
    return 0;
}

/* What a SUB does: ends the text, is data, or ends it and raises SubError
 * (the one-shot calls only). */
enum sub_mode { SUB_END, SUB_DATA, SUB_ERROR };

static unsigned flags_of(enum sub_mode mode) {
    return mode == SUB_DATA ? EOLCONV_SUB_IS_DATA : 0;
}

static int parse_sub(PyObject* object, enum sub_mode* mode, int error_allowed) {
    const char* const modes = error_allowed ? "'end', 'data' or 'error'" : "'end' or 'data'";
    if (!PyUnicode_Check(object)) {
        PyErr_Format(PyExc_TypeError, "sub must be a str (%s), not %.100s", modes,
                     Py_TYPE(object)->tp_name);
        return 0;
    }
    if (PyUnicode_CompareWithASCIIString(object, "end") == 0) {
        *mode = SUB_END;
        return 1;
    }
    if (PyUnicode_CompareWithASCIIString(object, "data") == 0) {
        *mode = SUB_DATA;
        return 1;
    }
    if (PyUnicode_CompareWithASCIIString(object, "error") == 0) {
        if (error_allowed) {
            *mode = SUB_ERROR;
            return 1;
        }
        PyErr_SetString(PyExc_ValueError,
                        "sub must be 'end' or 'data' for a Converter, whose ended attribute "
                        "turns True where the text ends at a SUB");
        return 0;
    }
    PyErr_Format(PyExc_ValueError, "sub must be %s, not %R", modes, object);
    return 0;
}

static int sub_converter(PyObject* object, void* address) {
    return parse_sub(object, address, 1);
}

static int stream_sub_converter(PyObject* object, void* address) {
    return parse_sub(object, address, 0);
}

/* eolconv.SubError, made at import. */
static PyObject* SubError;

/* Raises SubError for a text that ended at the SUB at `offset` of the input,
 * after `written` items of output. */
static void raise_sub_error(size_t offset, size_t written) {
    PyObject* message =
        PyUnicode_FromFormat("the text ended at a SUB (0x1A) at offset %zu", offset);
    PyObject* error =
        message == NULL ? NULL : PyObject_CallFunctionObjArgs(SubError, message, NULL);
    Py_XDECREF(message);
    if (error == NULL) {
        return;
    }
    PyObject* offset_value = PyLong_FromSize_t(offset);
    PyObject* written_value = PyLong_FromSize_t(written);
    if (offset_value != NULL && written_value != NULL &&
        PyObject_SetAttrString(error, "offset", offset_value) == 0 &&
        PyObject_SetAttrString(error, "written", written_value) == 0) {
        PyErr_SetObject(SubError, error);
    }
    Py_XDECREF(offset_value);
    Py_XDECREF(written_value);
    Py_DECREF(error);
}

/* A view of `object` as C-contiguous bytes, of any item format. With
 * `writable`, a read-only buffer is refused. */
static int get_bytes_view(PyObject* object, Py_buffer* view, const char* name, int writable) {
    if (!PyObject_CheckBuffer(object)) {
        PyErr_Format(PyExc_TypeError, "%s must be a bytes-like object%s, not %.100s", name,
                     writable ? " (writable)" : "", Py_TYPE(object)->tp_name);
        return -1;
    }
    if (PyObject_GetBuffer(object, view, PyBUF_FULL_RO) < 0) {
        return -1;
    }
    if (writable && view->readonly) {
        PyErr_Format(PyExc_TypeError, "%s must be a writable buffer, and this %.100s is read-only",
                     name, Py_TYPE(object)->tp_name);
        PyBuffer_Release(view);
        return -1;
    }
    if (!PyBuffer_IsContiguous(view, 'C')) {
        PyErr_Format(PyExc_ValueError, "%s must be a C-contiguous buffer", name);
        PyBuffer_Release(view);
        return -1;
    }
    return 0;
}

/* The output room for `in_size` bytes, or -1 with MemoryError set where no
 * Python object can be that large. */
static Py_ssize_t room_for(int style, size_t in_size) {
    const size_t bound = eolconv_bound(style, in_size);
    if (bound > (size_t)PY_SSIZE_T_MAX) {
        PyErr_NoMemory();
        return -1;
    }
    return (Py_ssize_t)bound;
}

/* Runs one conversion step, without the GIL when the input is large; the
 * caller holds the buffers, so they stay put meanwhile. Returns the library's
 * code, with ValueError set where it is negative. */
static int run(eolconv_state* state, const void* in, size_t in_size, void* out, size_t out_capacity,
               size_t* consumed, size_t* produced) {
    int code;
    if (in_size >= RELEASE_GIL_FROM) {
        Py_BEGIN_ALLOW_THREADS
        code = eolconv_convert(state, in, in_size, out, out_capacity, consumed, produced);
        Py_END_ALLOW_THREADS
    } else {
        code = eolconv_convert(state, in, in_size, out, out_capacity, consumed, produced);
    }
    if (code == EOLCONV_EOVERLAP) {
        PyErr_SetString(PyExc_ValueError,
                        "out overlaps data: only 'unix' and 'mac' convert in place, and only "
                        "when out starts where data does");
    } else if (code < 0) {
        PyErr_Format(PyExc_ValueError, "eolconv: %s", eolconv_strerror(code));
    }
    return code;
}

/* What a conversion did: the library's code, the input it consumed (up to
 * the SUB where one ended the text) and the output it wrote, counted in
 * bytes or characters as the input is. */
typedef struct {
    int code;
    size_t consumed;
    size_t produced;
} Outcome;

static PyObject* convert_buffer(eolconv_state* state, int style, PyObject* data, Outcome* done) {
    Py_buffer in;
    if (get_bytes_view(data, &in, "data", 0) < 0) {
        return NULL;
    }
    const Py_ssize_t room = room_for(style, (size_t)in.len);
    PyObject* out = room < 0 ? NULL : PyBytes_FromStringAndSize(NULL, room);
    if (out == NULL) {
        PyBuffer_Release(&in);
        return NULL;
    }
    done->code = run(state, in.buf, (size_t)in.len, PyBytes_AS_STRING(out), (size_t)room,
                     &done->consumed, &done->produced);
    PyBuffer_Release(&in);
    if (done->code < 0) {
        Py_DECREF(out);
        return NULL;
    }
    const Py_ssize_t produced = (Py_ssize_t)done->produced;
    if (produced != room && _PyBytes_Resize(&out, produced) < 0) {
        return NULL;
    }
    return out;
}

/* A str of one byte a character (Latin-1, ASCII among them) is converted
 * straight into the new str: its code points are its bytes. */
static PyObject* convert_latin1(eolconv_state* state, int style, PyObject* text, Outcome* done) {
    const Py_ssize_t length = PyUnicode_GET_LENGTH(text);
    const Py_UCS4 max_char = PyUnicode_MAX_CHAR_VALUE(text);
    const Py_ssize_t room = room_for(style, (size_t)length);
    PyObject* out = room < 0 ? NULL : PyUnicode_New(room, max_char);
    if (out == NULL) {
        return NULL;
    }
    done->code = run(state, PyUnicode_1BYTE_DATA(text), (size_t)length, PyUnicode_1BYTE_DATA(out),
                     (size_t)room, &done->consumed, &done->produced);
    if (done->code < 0) {
        Py_DECREF(out);
        return NULL;
    }
    const Py_ssize_t produced = (Py_ssize_t)done->produced;
    if (done->code == EOLCONV_SUB && max_char > 127) {
        /* The text before the SUB may lack every character above 127, and a
         * str must be stored in the narrowest kind that holds its own. */
        PyObject* cut =
            PyUnicode_FromKindAndData(PyUnicode_1BYTE_KIND, PyUnicode_1BYTE_DATA(out), produced);
        Py_DECREF(out);
        return cut;
    }
    if (produced != room && PyUnicode_Resize(&out, produced) < 0) {
        return NULL;
    }
    return out;
}

/* Whether the stream in `state` stands after a CR, learnt through the
 * library's interface: an LF converted from a copy of it writes nothing.
 * Returns EOLCONV_SUB where the stream has ended. */
static int stream_after_cr(const eolconv_state* state, int* after_cr) {
    eolconv_state copy = *state;
    const unsigned char lf = '\n';
    unsigned char scratch[2];
    size_t produced = 0;
    const int code = eolconv_convert(&copy, &lf, 1, scratch, sizeof scratch, NULL, &produced);
    *after_cr = code == EOLCONV_OK && produced == 0;
    return code;
}

/* Moves `state` on as the last character of a piece leaves it: `last` is
 * CR, SUB, or any other byte. */
static void stream_advance(eolconv_state* state, unsigned char last) {
    unsigned char scratch[2];
    (void)eolconv_convert(state, &last, 1, scratch, sizeof scratch, NULL, NULL);
}

/* The rule of the library, a character at a time, for a str of two or four
 * bytes a character. Returns the characters written; sets *sub_at to the
 * index of the SUB where the text ended at one, and leaves it alone where
 * not. */
static Py_ssize_t convert_units(int kind, const void* in, Py_ssize_t length, void* out, int style,
                                int sub_is_data, int* after_cr, Py_ssize_t* sub_at) {
    Py_ssize_t written = 0;
    int after = *after_cr;
    for (Py_ssize_t i = 0; i < length; ++i) {
        const Py_UCS4 c = PyUnicode_READ(kind, in, i);
        if (c == '\r' || c == '\n') {
            if (c == '\r' || !after) {
                if (style != EOLCONV_UNIX) {
                    PyUnicode_WRITE(kind, out, written++, '\r');
                }
                if (style != EOLCONV_MAC) {
                    PyUnicode_WRITE(kind, out, written++, '\n');
                }
            }
            after = c == '\r';
        } else if (c == 0x1A && !sub_is_data) {
            *sub_at = i;
            break;
        } else {
            PyUnicode_WRITE(kind, out, written++, c);
            after = 0;
        }
    }
    *after_cr = after;
    return written;
}

/* A wider str is converted in its own form: through UTF-8, encoding and
 * decoding took up to fifty times the conversion on mixed scripts
 * (bench/python_bench.py). The stream's state goes in and out through the
 * library's interface, so that str and bytes pieces share one stream. */
static PyObject* convert_wide(eolconv_state* state, int style, unsigned flags, PyObject* text,
                              Outcome* done) {
    int after_cr = 0;
    if (stream_after_cr(state, &after_cr) == EOLCONV_SUB) {
        done->code = EOLCONV_SUB;
        return PyUnicode_New(0, 0);
    }
    const int kind = PyUnicode_KIND(text);
    const Py_ssize_t length = PyUnicode_GET_LENGTH(text);
    const Py_ssize_t room = room_for(style, (size_t)length);
    PyObject* out = room < 0 ? NULL : PyUnicode_New(room, PyUnicode_MAX_CHAR_VALUE(text));
    if (out == NULL) {
        return NULL;
    }
    const void* const in = PyUnicode_DATA(text);
    void* const out_data = PyUnicode_DATA(out);
    const int sub_is_data = (flags & EOLCONV_SUB_IS_DATA) != 0;
    Py_ssize_t sub_at = -1;
    Py_ssize_t produced = 0;
    if ((size_t)length * (size_t)kind >= RELEASE_GIL_FROM) {
        Py_BEGIN_ALLOW_THREADS
        produced =
            convert_units(kind, in, length, out_data, style, sub_is_data, &after_cr, &sub_at);
        Py_END_ALLOW_THREADS
    } else {
        produced =
            convert_units(kind, in, length, out_data, style, sub_is_data, &after_cr, &sub_at);
    }
    const int hit_sub = sub_at >= 0;
    if (hit_sub) {
        stream_advance(state, 0x1A);
    } else if (length > 0) {
        stream_advance(state, after_cr ? '\r' : 'x');
    }
    done->code = hit_sub ? EOLCONV_SUB : EOLCONV_OK;
    done->consumed = (size_t)(hit_sub ? sub_at : length);
    done->produced = (size_t)produced;
    if (hit_sub) {
        /* The text before the SUB may hold no character as wide as those
         * after it: the new str takes the narrowest kind that fits. */
        PyObject* cut = PyUnicode_FromKindAndData(kind, out_data, produced);
        Py_DECREF(out);
        return cut;
    }
    if (produced != room && PyUnicode_Resize(&out, produced) < 0) {
        return NULL;
    }
    return out;
}

/* Converts `data` as the next piece of the stream in `state`: a str gives a
 * str, any bytes-like object gives bytes. `done` says what the call did. */
static PyObject* convert_any(eolconv_state* state, int style, unsigned flags, PyObject* data,
                             Outcome* done) {
    if (!PyUnicode_Check(data)) {
        if (!PyObject_CheckBuffer(data)) {
            PyErr_Format(PyExc_TypeError, "data must be a str or a bytes-like object, not %.100s",
                         Py_TYPE(data)->tp_name);
            return NULL;
        }
        return convert_buffer(state, style, data, done);
    }
#if PY_VERSION_HEX < 0x030C0000
    if (PyUnicode_READY(data) < 0) {
        return NULL;
    }
#endif
    if (PyUnicode_KIND(data) == PyUnicode_1BYTE_KIND) {
        return convert_latin1(state, style, data, done);
    }
    return convert_wide(state, style, flags, data, done);
}

PyDoc_STRVAR(convert_doc,
             "convert(data, style='unix', *, sub='end')\n--\n\n"
             "Returns data with every CR LF, lone CR and lone LF made the terminator of\n"
             "style: 'dos' (CR LF), 'mac' (CR) or 'unix' (LF). The default is 'unix',\n"
             "while the eolconv program writes CR LF unless told otherwise. Any\n"
             "bytes-like object gives bytes; a str gives a str. With sub='end' the\n"
             "first SUB (0x1A) ends the text and the result is what stood before it;\n"
             "with sub='error' the same SUB raises SubError instead, whose offset is\n"
             "the SUB's index in data; with sub='data' SUB is an ordinary character.");

static PyObject* module_convert(PyObject* module, PyObject* args, PyObject* kwargs) {
    (void)module;
    static char* keywords[] = {"data", "style", "sub", NULL};
    PyObject* data = NULL;
    int style = EOLCONV_UNIX;
    enum sub_mode sub = SUB_END;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O|O&$O&:convert", keywords, &data,
                                     style_converter, &style, sub_converter, &sub)) {
        return NULL;
    }
    eolconv_state state;
    (void)eolconv_init(&state, style, flags_of(sub));
    Outcome done = {EOLCONV_OK, 0, 0};
    PyObject* result = convert_any(&state, style, flags_of(sub), data, &done);
    if (result != NULL && sub == SUB_ERROR && done.code == EOLCONV_SUB) {
        Py_DECREF(result);
        raise_sub_error(done.consumed, done.produced);
        return NULL;
    }
    return result;
}

PyDoc_STRVAR(convert_into_doc,
             "convert_into(data, out, style='unix', *, sub='end')\n--\n\n"
             "Converts the bytes-like data as convert() does, writing into the writable\n"
             "buffer out, and returns the number of bytes written. out must hold\n"
             "len(data) bytes for 'unix' and 'mac', twice that for 'dos'. For 'unix'\n"
             "and 'mac', out may be data itself: the conversion is then in place.\n"
             "With sub='error', a SUB raises SubError once the text before it is in\n"
             "out: its written attribute is the number of bytes written, its offset\n"
             "the SUB's index in data.");

static PyObject* module_convert_into(PyObject* module, PyObject* args, PyObject* kwargs) {
    (void)module;
    static char* keywords[] = {"data", "out", "style", "sub", NULL};
    PyObject* data = NULL;
    PyObject* out_object = NULL;
    int style = EOLCONV_UNIX;
    enum sub_mode sub = SUB_END;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "OO|O&$O&:convert_into", keywords, &data,
                                     &out_object, style_converter, &style, sub_converter, &sub)) {
        return NULL;
    }
    if (PyUnicode_Check(data)) {
        PyErr_SetString(PyExc_TypeError,
                        "convert_into takes bytes-like data, not str (convert takes str)");
        return NULL;
    }
    Py_buffer in;
    Py_buffer out;
    if (get_bytes_view(data, &in, "data", 0) < 0) {
        return NULL;
    }
    if (get_bytes_view(out_object, &out, "out", 1) < 0) {
        PyBuffer_Release(&in);
        return NULL;
    }
    PyObject* result = NULL;
    const size_t needed = eolconv_bound(style, (size_t)in.len);
    if ((size_t)out.len < needed) {
        PyErr_Format(PyExc_ValueError,
                     "out holds %zd bytes, and converting %zd bytes to '%s' may need %zu", out.len,
                     in.len, style_names[style], needed);
    } else {
        eolconv_state state;
        (void)eolconv_init(&state, style, flags_of(sub));
        size_t consumed = 0;
        size_t produced = 0;
        const int code =
            run(&state, in.buf, (size_t)in.len, out.buf, (size_t)out.len, &consumed, &produced);
        if (code == EOLCONV_SUB && sub == SUB_ERROR) {
            raise_sub_error(consumed, produced);
        } else if (code >= 0) {
            result = PyLong_FromSize_t(produced);
        }
    }
    PyBuffer_Release(&out);
    PyBuffer_Release(&in);
    return result;
}

/* Converter: one stream in pieces. The lock keeps two threads from running
 * the same state at once while the GIL is released. */
typedef struct {
    PyObject_HEAD
    eolconv_state state;
    int style;
    unsigned flags;
    int ended;
    PyThread_type_lock lock;
} ConverterObject;

/* Takes the converter's lock, waiting without the GIL where another thread
 * holds it. */
static void lock_converter(ConverterObject* self) {
    if (!PyThread_acquire_lock(self->lock, NOWAIT_LOCK)) {
        Py_BEGIN_ALLOW_THREADS
        PyThread_acquire_lock(self->lock, WAIT_LOCK);
        Py_END_ALLOW_THREADS
    }
}

static int Converter_init(PyObject* self_object, PyObject* args, PyObject* kwargs) {
    ConverterObject* self = (ConverterObject*)self_object;
    static char* keywords[] = {"style", "sub", NULL};
    int style = EOLCONV_UNIX;
    enum sub_mode sub = SUB_END;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "|O&$O&:Converter", keywords, style_converter,
                                     &style, stream_sub_converter, &sub)) {
        return -1;
    }
    const unsigned flags = flags_of(sub);
    if (self->lock == NULL) {
        self->lock = PyThread_allocate_lock();
        if (self->lock == NULL) {
            PyErr_NoMemory();
            return -1;
        }
    }
    lock_converter(self);
    self->style = style;
    self->flags = flags;
    self->ended = 0;
    (void)eolconv_init(&self->state, style, flags);
    PyThread_release_lock(self->lock);
    return 0;
}

static void Converter_dealloc(PyObject* self_object) {
    ConverterObject* self = (ConverterObject*)self_object;
    if (self->lock != NULL) {
        PyThread_free_lock(self->lock);
    }
    Py_TYPE(self_object)->tp_free(self_object);
}

PyDoc_STRVAR(Converter_convert_doc,
             "convert(chunk)\n--\n\n"
             "Converts the next chunk of the stream (bytes-like gives bytes, str gives\n"
             "str). A CR that ends one chunk and an LF that starts the next are one\n"
             "terminator, so the chunks may be cut anywhere. Once the text has ended at\n"
             "a SUB (see ended), every chunk gives an empty result.");

static PyObject* Converter_convert(PyObject* self_object, PyObject* chunk) {
    ConverterObject* self = (ConverterObject*)self_object;
    if (self->lock == NULL) {
        PyErr_SetString(PyExc_RuntimeError, "Converter.__init__ was not called");
        return NULL;
    }
    lock_converter(self);
    Outcome done = {EOLCONV_OK, 0, 0};
    PyObject* result = convert_any(&self->state, self->style, self->flags, chunk, &done);
    if (done.code == EOLCONV_SUB) {
        self->ended = 1;
    }
    PyThread_release_lock(self->lock);
    return result;
}

static PyObject* Converter_get_ended(PyObject* self_object, void* closure) {
    (void)closure;
    return PyBool_FromLong(((ConverterObject*)self_object)->ended);
}

static PyObject* Converter_get_style(PyObject* self_object, void* closure) {
    (void)closure;
    const int style = ((ConverterObject*)self_object)->style;
    return PyUnicode_FromString(style_names[style == 0 ? EOLCONV_UNIX : style]);
}

static PyObject* Converter_get_sub(PyObject* self_object, void* closure) {
    (void)closure;
    const unsigned flags = ((ConverterObject*)self_object)->flags;
    return PyUnicode_FromString(flags & EOLCONV_SUB_IS_DATA ? "data" : "end");
}

static PyMethodDef Converter_methods[] = {
    {"convert", Converter_convert, METH_O, Converter_convert_doc},
    {NULL, NULL, 0, NULL},
};

static PyGetSetDef Converter_getset[] = {
    {"ended", Converter_get_ended, NULL,
     "True once the text has ended at a SUB; later chunks then give an empty result.", NULL},
    {"style", Converter_get_style, NULL, "The style written: 'dos', 'mac' or 'unix'.", NULL},
    {"sub", Converter_get_sub, NULL, "What a SUB does: 'end' or 'data'.", NULL},
    {NULL, NULL, NULL, NULL, NULL},
};

PyDoc_STRVAR(Converter_doc,
             "Converter(style='unix', *, sub='end')\n--\n\n"
             "Converts one stream given in chunks of any size, as convert() would\n"
             "convert the chunks joined. The default style is 'unix', as for\n"
             "convert(); the eolconv program's is CR LF. sub is 'end' or 'data': the\n"
             "ended attribute tells where a SUB has ended the text.");

/* clang-format would join the head macro to the next field. */
/* clang-format off */
static PyTypeObject ConverterType = {
    PyVarObject_HEAD_INIT(NULL, 0)
    .tp_name = "eolconv.Converter",
    .tp_basicsize = sizeof(ConverterObject),
    .tp_dealloc = Converter_dealloc,
    .tp_flags = Py_TPFLAGS_DEFAULT,
    .tp_doc = Converter_doc,
    .tp_methods = Converter_methods,
    .tp_getset = Converter_getset,
    .tp_init = Converter_init,
    .tp_new = PyType_GenericNew,
};
/* clang-format on */

/* count(): the result is a named tuple (a struct sequence) of three ints. */
static PyStructSequence_Field counts_fields[] = {
    {"crlf", "CR LF pairs"},
    {"cr", "CRs not followed by LF"},
    {"lf", "LFs not after a CR"},
    {NULL, NULL},
};

static PyStructSequence_Desc counts_desc = {
    "eolconv.Counts",
    "The line terminators of a text: CR LF pairs, lone CRs and lone LFs.",
    counts_fields,
    3,
};

static PyTypeObject CountsType;

/* The terminators of a str of two or four bytes a character, a character at
 * a time: a CR LF pair is two characters whatever their width. */
static void count_units(int kind, const void* in, Py_ssize_t length, eolconv_counts* counts) {
    int after_cr = 0;
    for (Py_ssize_t i = 0; i < length; ++i) {
        const Py_UCS4 c = PyUnicode_READ(kind, in, i);
        if (c == '\n') {
            if (after_cr) {
                ++counts->crlf;
                --counts->cr;
            } else {
                ++counts->lf;
            }
        }
        counts->cr += c == '\r';
        after_cr = c == '\r';
    }
}

PyDoc_STRVAR(count_doc,
             "count(data)\n--\n\n"
             "Returns the line terminators of data, a str or any bytes-like object, as\n"
             "Counts(crlf, cr, lf): CR LF pairs, lone CRs and lone LFs. Every\n"
             "character counts; a SUB (0x1A) is an ordinary one here.");

static PyObject* module_count(PyObject* module, PyObject* data) {
    (void)module;
    eolconv_counts counts;
    (void)eolconv_count_init(&counts);
    const void* bytes = NULL;
    Py_ssize_t size = 0;
    Py_buffer view;
    int have_view = 0;
    int kind = PyUnicode_1BYTE_KIND;
    if (PyUnicode_Check(data)) {
#if PY_VERSION_HEX < 0x030C0000
        if (PyUnicode_READY(data) < 0) {
            return NULL;
        }
#endif
        kind = PyUnicode_KIND(data);
        bytes = PyUnicode_DATA(data);
        size = PyUnicode_GET_LENGTH(data);
    } else if (PyObject_CheckBuffer(data)) {
        if (get_bytes_view(data, &view, "data", 0) < 0) {
            return NULL;
        }
        have_view = 1;
        bytes = view.buf;
        size = view.len;
    } else {
        PyErr_Format(PyExc_TypeError, "data must be a str or a bytes-like object, not %.100s",
                     Py_TYPE(data)->tp_name);
        return NULL;
    }
    /* The view or the str holds the bytes while the GIL is released. */
    if ((size_t)size * (size_t)kind >= RELEASE_GIL_FROM) {
        Py_BEGIN_ALLOW_THREADS
        if (kind == PyUnicode_1BYTE_KIND) {
            (void)eolconv_count(&counts, bytes, (size_t)size);
        } else {
            count_units(kind, bytes, size, &counts);
        }
        Py_END_ALLOW_THREADS
    } else if (kind == PyUnicode_1BYTE_KIND) {
        (void)eolconv_count(&counts, bytes, (size_t)size);
    } else {
        count_units(kind, bytes, size, &counts);
    }
    (void)eolconv_count_end(&counts);
    if (have_view) {
        PyBuffer_Release(&view);
    }
    PyObject* result = PyStructSequence_New(&CountsType);
    if (result == NULL) {
        return NULL;
    }
    const unsigned long long values[3] = {counts.crlf, counts.cr, counts.lf};
    for (Py_ssize_t i = 0; i < 3; ++i) {
        PyObject* value = PyLong_FromUnsignedLongLong(values[i]);
        if (value == NULL) {
            Py_DECREF(result);
            return NULL;
        }
        PyStructSequence_SET_ITEM(result, i, value);
    }
    return result;
}

static PyMethodDef module_methods[] = {
    {"convert", (PyCFunction)(void (*)(void))module_convert, METH_VARARGS | METH_KEYWORDS,
     convert_doc},
    {"convert_into", (PyCFunction)(void (*)(void))module_convert_into, METH_VARARGS | METH_KEYWORDS,
     convert_into_doc},
    {"count", module_count, METH_O, count_doc},
    {NULL, NULL, 0, NULL},
};

static struct PyModuleDef module_definition = {
    PyModuleDef_HEAD_INIT,
    .m_name = "eolconv._eolconv",
    .m_doc =
        "The eolconv library: rewrites the line terminators of text in memory. The\n"
        "default style is 'unix' (LF); the eolconv program's is CR LF.",
    .m_size = -1,
    .m_methods = module_methods,
};

PyDoc_STRVAR(SubError_doc,
             "Raised by convert() and convert_into() with sub='error' where the text\n"
             "ends at a SUB (0x1A). offset is the SUB's index in data (in characters\n"
             "for a str, in bytes otherwise); written is the length of the converted\n"
             "text before it, which sub='end' returns or writes.");

PyMODINIT_FUNC PyInit__eolconv(void) {
    if (PyType_Ready(&ConverterType) < 0 ||
        (CountsType.tp_name == NULL && PyStructSequence_InitType2(&CountsType, &counts_desc) < 0)) {
        return NULL;
    }
    if (SubError == NULL) {
        SubError =
            PyErr_NewExceptionWithDoc("eolconv.SubError", SubError_doc, PyExc_ValueError, NULL);
        if (SubError == NULL) {
            return NULL;
        }
    }
    PyObject* module = PyModule_Create(&module_definition);
    if (module == NULL) {
        return NULL;
    }
    /* The module takes a reference of its own; SubError keeps the first. */
    Py_INCREF(SubError);
    if (PyModule_AddObject(module, "SubError", SubError) < 0) {
        Py_DECREF(SubError);
        Py_DECREF(module);
        return NULL;
    }
    /* PyModule_AddObject takes the reference only where it succeeds. */
    Py_INCREF(&ConverterType);
    if (PyModule_AddObject(module, "Converter", (PyObject*)&ConverterType) < 0) {
        Py_DECREF(&ConverterType);
        Py_DECREF(module);
        return NULL;
    }
    Py_INCREF(&CountsType);
    if (PyModule_AddObject(module, "Counts", (PyObject*)&CountsType) < 0) {
        Py_DECREF(&CountsType);
        Py_DECREF(module);
        return NULL;
    }
    if (PyModule_AddStringConstant(module, "__version__", eolconv_version()) < 0 ||
        PyModule_AddStringConstant(module, "kernel", eolconv_kernel()) < 0) {
        Py_DECREF(module);
        return NULL;
    }
    return module;
}
