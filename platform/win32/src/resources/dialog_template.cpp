// Reads a plain DLGTEMPLATE and its DLGITEMTEMPLATEs: the header, the menu,
// class and title arrays, the font under DS_SETFONT, then each item on a
// DWORD boundary with its class, text and creation data.
#include "win32/dialog_template.h"

#include "byte_reader.h"

namespace win32 {

namespace {

constexpr WORD kFirstPredefinedClass = kButtonOrdinal;
constexpr WORD kLastPredefinedClass = kComboBoxOrdinal;

class TemplateReader {
public:
    TemplateReader(const void *data, size_t size, std::string *error)
        : reader_(data, size), error_(error) {}

    bool Read(DialogTemplate *out) {
        if (reader_.Remaining() >= 4) {
            // DLGTEMPLATEEX starts with dlgVer 1 and signature 0xFFFF.
            WORD version, signature;
            ByteReader peek = reader_;
            peek.Read(&version);
            peek.Read(&signature);
            if (version == 1 && signature == 0xFFFF)
                return Malformed("extended templates (DLGTEMPLATEEX) are not supported");
        }
        WORD count = 0;
        if (!Field(&out->style, "style") || !Field(&out->exStyle, "extended style") ||
            !Field(&count, "item count") || !Field(&out->x, "x") || !Field(&out->y, "y") ||
            !Field(&out->cx, "cx") || !Field(&out->cy, "cy"))
            return false;
        if (!NameOrOrdinalField(&out->menu, "menu") ||
            !NameOrOrdinalField(&out->windowClass, "class"))
            return false;
        if (!reader_.ReadString(&out->title))
            return Fail("title");
        if (out->style & DS_SETFONT) {
            if (!Field(&out->pointSize, "font point size"))
                return false;
            if (!reader_.ReadString(&out->faceName))
                return Fail("font face name");
        }
        for (WORD i = 0; i < count; ++i) {
            item_ = i + 1;
            DialogItem item;
            if (!ReadItem(&item))
                return false;
            out->items.push_back(std::move(item));
        }
        return true;
    }

private:
    bool ReadItem(DialogItem *item) {
        if (!reader_.Align(4))
            return Fail("item");
        if (!Field(&item->style, "style") || !Field(&item->exStyle, "extended style") ||
            !Field(&item->x, "x") || !Field(&item->y, "y") || !Field(&item->cx, "cx") ||
            !Field(&item->cy, "cy") || !Field(&item->id, "id"))
            return false;
        if (!NameOrOrdinalField(&item->windowClass, "class"))
            return false;
        if (item->windowClass.IsOrdinal() && (item->windowClass.ordinal < kFirstPredefinedClass ||
                                              item->windowClass.ordinal > kLastPredefinedClass))
            return Malformed("class is not a predefined control class");
        if (!item->windowClass.IsOrdinal() && item->windowClass.name.empty())
            return Malformed("class is empty");
        if (!NameOrOrdinalField(&item->text, "text"))
            return false;
        // The creation data's first WORD is its size in bytes, that WORD
        // included; the bytes after it are kept.
        WORD size = 0;
        if (!Field(&size, "creation data size"))
            return false;
        if (size == 1)
            return Malformed("creation data size is shorter than its own size field");
        if (size > 1) {
            const size_t bytes = size - sizeof(WORD);
            const BYTE *begin = reader_.Here();
            if (!reader_.Skip(bytes))
                return Fail("creation data");
            item->creationData.assign(begin, begin + bytes);
        }
        return true;
    }

    template <typename T> bool Field(T *value, const char *what) {
        return reader_.Read(value) || Fail(what);
    }

    bool NameOrOrdinalField(NameOrOrdinal *field, const char *what) {
        bool zeroOrdinal = false;
        if (!reader_.ReadNameOrOrdinal(field, &zeroOrdinal))
            return Fail(what);
        if (zeroOrdinal)
            return Malformed(std::string(what) + " is ordinal 0");
        return true;
    }

    bool Fail(const std::string &what) { return Malformed(what + " runs past the end"); }

    // Says where the template broke off or went wrong.
    bool Malformed(const std::string &why) {
        if (error_ != nullptr) {
            std::string where = item_ == 0 ? "dialog" : "item " + std::to_string(item_);
            *error_ = "dialog template: " + where + ": " + why + " (offset " +
                      std::to_string(reader_.Offset()) + ")";
        }
        return false;
    }

    ByteReader reader_;
    std::string *error_;
    int item_ = 0;
};

} // namespace

bool ParseDialogTemplate(const void *data, size_t size, DialogTemplate *out, std::string *error) {
    DialogTemplate parsed;
    if (data == nullptr && size != 0) {
        if (error != nullptr)
            *error = "dialog template: none given";
        return false;
    }
    TemplateReader reader(data, size, error);
    if (!reader.Read(&parsed))
        return false;
    *out = std::move(parsed);
    if (error != nullptr)
        error->clear();
    return true;
}

} // namespace win32
