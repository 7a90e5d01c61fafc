/*
 * Exposes the chat store to Python as the built-in module "chat". Each wrapper unpacks its
 * argument tuple into C++ values, looks up the chat instance at the time of the call, forwards to
 * one chat method and turns the result into a Python object. Nothing is kept here between calls:
 * the lines, sets and whisper windows belong to the chat. Three templates carry the common
 * argument shapes, and wrappers with other shapes repeat the same steps by hand. The method table
 * and the constant table at the end define what scripts can see, and initchat joins both into the
 * module object.
 */
#include "features/PythonChatModule.h"

#include <string>

#include "core/PythonUtils.h"
#include "features/PythonChat.h"

namespace {

// Every function of the module answers a missing or wrong argument with None and no error.
PyObject* BadArgument() {
  // A failed conversion may leave a Python exception pending. Returning a valid object while one
  // is set makes the interpreter raise SystemError, so it has to be cleared before None goes back.
  PyErr_Clear();
  return PyReturnNone();
}

// Looked up anew for every call rather than cached, so the module can outlive the chat or exist
// before it. The result can be null and callers test it; without a chat, the call does nothing and
// returns None.
CPythonChat* Chat() { return CPythonChat::InstancePtr(); }

// Calls fn(chat, id) for the functions that take only a set id.
template <typename Fn>
PyObject* WithId(PyObject* args, Fn fn) {
  int32_t id = 0;
  // The arguments are checked before the chat is looked up, so a bad call never reaches it.
  if (!TupleArgInt(args, 0, &id)) return BadArgument();
  // The result of fn goes straight to the interpreter, so fn must return a new reference and not
  // null unless an exception is set. Getters therefore yield a number with a chat and None without
  // one; scripts have to expect both.
  if (CPythonChat* chat = Chat()) return fn(*chat, id);
  return PyReturnNone();
}

// For setters that take a set id followed by one integer. Unlike WithId, it drops whatever fn
// returns and answers None, so the lambdas passed in need no return statement.
template <typename Fn>
PyObject* WithIdAndInt(PyObject* args, Fn fn) {
  int32_t id = 0, value = 0;
  // The || stops at the first argument that fails, and fn runs only when both were read, so a set
  // is never changed with a default 0 in place of a missing value.
  if (!TupleArgInt(args, 0, &id) || !TupleArgInt(args, 1, &value)) return BadArgument();
  if (CPythonChat* chat = Chat()) fn(*chat, id, value);
  return PyReturnNone();
}

// The counterpart of WithId for functions keyed by a character name. The string lives in this
// frame and fn gets a reference to it, valid only until fn returns.
template <typename Fn>
PyObject* WithName(PyObject* args, Fn fn) {
  std::string name;
  if (!TupleArgString(args, 0, &name)) return BadArgument();
  if (CPythonChat* chat = Chat()) return fn(*chat, name);
  return PyReturnNone();
}

PyObject* chatSetChatColor(PyObject*, PyObject* args) {
  int32_t type = 0, r = 0, g = 0, b = 0;
  if (!TupleArgInt(args, 0, &type) || !TupleArgInt(args, 1, &r) || !TupleArgInt(args, 2, &g) ||
      !TupleArgInt(args, 3, &b))
    return BadArgument();
  // The casts wrap modulo 2^32 and no range is checked here: 255 arrives as 255, while -1 would
  // arrive as 4294967295.
  if (CPythonChat* chat = Chat()) chat->SetChatColor(type, uint32_t(r), uint32_t(g), uint32_t(b));
  return PyReturnNone();
}

// Takes no arguments and does not look at the tuple, so surplus arguments are ignored rather than
// answered as an error.
PyObject* chatClear(PyObject*, PyObject*) {
  if (CPythonChat* chat = Chat()) chat->ClearAll();
  return PyReturnNone();
}

PyObject* chatClose(PyObject*, PyObject*) {
  if (CPythonChat* chat = Chat()) chat->Close();
  return PyReturnNone();
}

// Hands the integer from CreateChatSet back to the script, where the other calls that change a set
// return None.
PyObject* chatCreateChatSet(PyObject*, PyObject* args) {
  return WithId(args, [](CPythonChat& chat, int32_t id) { return PyLong_FromLong(chat.CreateChatSet(id)); });
}

PyObject* chatUpdate(PyObject*, PyObject* args) {
  return WithId(args, [](CPythonChat& chat, int32_t id) {
    chat.Update(id);
    return PyReturnNone();
  });
}

PyObject* chatRender(PyObject*, PyObject* args) {
  return WithId(args, [](CPythonChat& chat, int32_t id) {
    chat.Render(id);
    return PyReturnNone();
  });
}

PyObject* chatSetBoardState(PyObject*, PyObject* args) {
  return WithIdAndInt(args, [](CPythonChat& chat, int32_t id, int32_t v) { chat.SetBoardState(id, v); });
}

PyObject* chatSetPosition(PyObject*, PyObject* args) {
  int32_t id = 0, x = 0, y = 0;
  if (!TupleArgInt(args, 0, &id) || !TupleArgInt(args, 1, &x) || !TupleArgInt(args, 2, &y))
    return BadArgument();
  if (CPythonChat* chat = Chat()) chat->SetPosition(id, x, y);
  return PyReturnNone();
}

PyObject* chatSetHeight(PyObject*, PyObject* args) {
  return WithIdAndInt(args, [](CPythonChat& chat, int32_t id, int32_t v) { chat.SetHeight(id, v); });
}

PyObject* chatSetStep(PyObject*, PyObject* args) {
  return WithIdAndInt(args, [](CPythonChat& chat, int32_t id, int32_t v) { chat.SetStep(id, v); });
}

PyObject* chatToggleChatMode(PyObject*, PyObject* args) {
  return WithIdAndInt(args, [](CPythonChat& chat, int32_t id, int32_t v) { chat.ToggleChatMode(id, v); });
}

PyObject* chatEnableChatMode(PyObject*, PyObject* args) {
  return WithIdAndInt(args, [](CPythonChat& chat, int32_t id, int32_t v) { chat.EnableChatMode(id, v); });
}

PyObject* chatDisableChatMode(PyObject*, PyObject* args) {
  return WithIdAndInt(args, [](CPythonChat& chat, int32_t id, int32_t v) { chat.DisableChatMode(id, v); });
}

// Written out instead of using WithIdAndInt because the position is a float; SChatSet starts with
// an end position of 1.0.
PyObject* chatSetEndPos(PyObject*, PyObject* args) {
  int32_t id = 0;
  float position = 0.0f;
  if (!TupleArgInt(args, 0, &id) || !TupleArgFloat(args, 1, &position)) return BadArgument();
  if (CPythonChat* chat = Chat()) chat->SetEndPos(id, position);
  return PyReturnNone();
}

PyObject* chatGetLineCount(PyObject*, PyObject* args) {
  return WithId(args, [](CPythonChat& chat, int32_t id) { return PyLong_FromLong(chat.GetLineCount(id)); });
}

PyObject* chatGetVisibleLineCount(PyObject*, PyObject* args) {
  return WithId(args,
                [](CPythonChat& chat, int32_t id) { return PyLong_FromLong(chat.GetVisibleLineCount(id)); });
}

PyObject* chatGetLineStep(PyObject*, PyObject* args) {
  return WithId(args, [](CPythonChat& chat, int32_t id) { return PyLong_FromLong(chat.GetLineStep(id)); });
}

PyObject* chatAppendChat(PyObject*, PyObject* args) {
  int32_t type = 0;
  std::string text;
  if (!TupleArgInt(args, 0, &type) || !TupleArgString(args, 1, &text)) return BadArgument();
  // Goes through the IAbstractChat interface and its own instance pointer, not Chat(), so the null
  // test here is separate from the one the other wrappers rely on.
  if (IAbstractChat* chat = IAbstractChat::InstancePtr()) chat->AppendChat(type, text.c_str());
  return PyReturnNone();
}

PyObject* chatAppendChatWithDelay(PyObject*, PyObject* args) {
  int32_t type = 0, delay = 0;
  std::string text;
  // The delay, in milliseconds, comes last, after the text. It is required: leaving it out drops
  // the line instead of showing it at once.
  if (!TupleArgInt(args, 0, &type) || !TupleArgString(args, 1, &text) || !TupleArgInt(args, 2, &delay))
    return BadArgument();
  if (CPythonChat* chat = Chat()) chat->AppendChatWithDelay(type, text.c_str(), delay);
  return PyReturnNone();
}

PyObject* chatArrangeShowingChat(PyObject*, PyObject* args) {
  return WithId(args, [](CPythonChat& chat, int32_t id) {
    chat.ArrangeShowingChat(id);
    return PyReturnNone();
  });
}

PyObject* chatIgnoreCharacter(PyObject*, PyObject* args) {
  return WithName(args, [](CPythonChat& chat, const std::string& name) {
    chat.IgnoreCharacter(name);
    return PyReturnNone();
  });
}

PyObject* chatIsIgnoreCharacter(PyObject*, PyObject* args) {
  return WithName(args, [](CPythonChat& chat, const std::string& name) {
    // Gives the integers 1 and 0, not True and False. A missing name or chat gives None, which a
    // script's plain truth test reads the same way as 0.
    return PyLong_FromLong(chat.IsIgnoreCharacter(name) ? 1 : 0);
  });
}

PyObject* chatCreateWhisper(PyObject*, PyObject* args) {
  return WithName(args, [](CPythonChat& chat, const std::string& name) {
    chat.CreateWhisper(name);
    return PyReturnNone();
  });
}

// The type comes first and the partner's name second, unlike the other whisper functions, which
// start with the name.
PyObject* chatAppendWhisper(PyObject*, PyObject* args) {
  int32_t type = 0;
  std::string name, text;
  if (!TupleArgInt(args, 0, &type) || !TupleArgString(args, 1, &name) || !TupleArgString(args, 2, &text))
    return BadArgument();
  if (CPythonChat* chat = Chat()) chat->AppendWhisper(type, name, text.c_str());
  return PyReturnNone();
}

// Has to be called every frame for a window on screen: drawing is what marks it as open, and after
// one second without it (kWhisperShownNs) the window counts as closed and may be let go for a new
// partner.
PyObject* chatRenderWhisper(PyObject*, PyObject* args) {
  std::string name;
  float x = 0.0f, y = 0.0f;
  if (!TupleArgString(args, 0, &name) || !TupleArgFloat(args, 1, &x) || !TupleArgFloat(args, 2, &y))
    return BadArgument();
  if (CPythonChat* chat = Chat()) chat->RenderWhisper(name, x, y);
  return PyReturnNone();
}

// The window is looked up by name on each call and its pointer is not kept, since the chat can
// release a window when a new partner arrives. With no window for the name nothing happens, and
// this wrapper does not create one.
PyObject* chatSetWhisperBoxSize(PyObject*, PyObject* args) {
  std::string name;
  float width = 0.0f, height = 0.0f;
  if (!TupleArgString(args, 0, &name) || !TupleArgFloat(args, 1, &width) || !TupleArgFloat(args, 2, &height))
    return BadArgument();
  if (CPythonChat* chat = Chat())
    if (CWhisper* whisper = chat->GetWhisper(name)) whisper->SetBoxSize(width, height);
  return PyReturnNone();
}

PyObject* chatSetWhisperPosition(PyObject*, PyObject* args) {
  std::string name;
  float position = 0.0f;
  if (!TupleArgString(args, 0, &name) || !TupleArgFloat(args, 1, &position)) return BadArgument();
  if (CPythonChat* chat = Chat())
    if (CWhisper* whisper = chat->GetWhisper(name)) whisper->SetPosition(position);
  return PyReturnNone();
}

PyObject* chatClearWhisper(PyObject*, PyObject* args) {
  return WithName(args, [](CPythonChat& chat, const std::string& name) {
    chat.ClearWhisper(name);
    return PyReturnNone();
  });
}

PyObject* chatInitWhisper(PyObject*, PyObject* args) {
  PyObject* object = nullptr;
  if (!TupleArgObject(args, 0, &object)) return BadArgument();
  // Wraps the script object so that the chat depends on IScriptCallback rather than on Python
  // types. This function's hold on the wrapper ends when it returns, and InitWhisper receives only
  // a reference.
  ScriptCallbackPtr callback = MakePythonScriptCallback(object);
  // Both conditions are needed: the callback is dereferenced here, so a null one must skip the
  // call.
  if (CPythonChat* chat = Chat(); chat && callback) chat->InitWhisper(*callback);
  return PyReturnNone();
}

// Needs no chat instance, so it works before the chat exists. A text that is no item link, or
// names an unknown item, passes an empty string to the conversion; only a bad argument is answered
// with None.
PyObject* chatGetLinkFromHyperlink(PyObject*, PyObject* args) {
  std::string text;
  if (!TupleArgString(args, 0, &text)) return BadArgument();
  return PyStringFromCodePage(GetChatLinkFromHyperlink(text));
}

// METH_VARARGS passes the arguments as a tuple, which the TupleArg helpers index, so it must stay
// on entries that read arguments. Python keeps pointers into this table, hence its static
// lifetime, and the all-null entry marks its end.
PyMethodDef g_chatMethods[] = {
    {"SetChatColor", chatSetChatColor, METH_VARARGS, nullptr},
    {"Clear", chatClear, METH_VARARGS, nullptr},
    {"Close", chatClose, METH_VARARGS, nullptr},
    {"CreateChatSet", chatCreateChatSet, METH_VARARGS, nullptr},
    {"Update", chatUpdate, METH_VARARGS, nullptr},
    {"Render", chatRender, METH_VARARGS, nullptr},
    {"SetBoardState", chatSetBoardState, METH_VARARGS, nullptr},
    {"SetPosition", chatSetPosition, METH_VARARGS, nullptr},
    {"SetHeight", chatSetHeight, METH_VARARGS, nullptr},
    {"SetStep", chatSetStep, METH_VARARGS, nullptr},
    {"ToggleChatMode", chatToggleChatMode, METH_VARARGS, nullptr},
    {"EnableChatMode", chatEnableChatMode, METH_VARARGS, nullptr},
    {"DisableChatMode", chatDisableChatMode, METH_VARARGS, nullptr},
    {"SetEndPos", chatSetEndPos, METH_VARARGS, nullptr},
    {"GetLineCount", chatGetLineCount, METH_VARARGS, nullptr},
    {"GetVisibleLineCount", chatGetVisibleLineCount, METH_VARARGS, nullptr},
    {"GetLineStep", chatGetLineStep, METH_VARARGS, nullptr},
    {"AppendChat", chatAppendChat, METH_VARARGS, nullptr},
    {"AppendChatWithDelay", chatAppendChatWithDelay, METH_VARARGS, nullptr},
    {"ArrangeShowingChat", chatArrangeShowingChat, METH_VARARGS, nullptr},
    {"IgnoreCharacter", chatIgnoreCharacter, METH_VARARGS, nullptr},
    {"IsIgnoreCharacter", chatIsIgnoreCharacter, METH_VARARGS, nullptr},
    {"CreateWhisper", chatCreateWhisper, METH_VARARGS, nullptr},
    {"AppendWhisper", chatAppendWhisper, METH_VARARGS, nullptr},
    {"RenderWhisper", chatRenderWhisper, METH_VARARGS, nullptr},
    {"SetWhisperBoxSize", chatSetWhisperBoxSize, METH_VARARGS, nullptr},
    {"SetWhisperPosition", chatSetWhisperPosition, METH_VARARGS, nullptr},
    {"ClearWhisper", chatClearWhisper, METH_VARARGS, nullptr},
    {"InitWhisper", chatInitWhisper, METH_VARARGS, nullptr},
    {"GetLinkFromHyperlink", chatGetLinkFromHyperlink, METH_VARARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

// The -1 tells Python that the module keeps its state in globals and does not support
// sub-interpreters, which fits a single chat instance. The definition is not const because Python
// writes to it.
PyModuleDef g_chatModule = {
    PyModuleDef_HEAD_INIT, "chat", nullptr, -1, g_chatMethods, nullptr, nullptr, nullptr, nullptr};

// Values come from the enums where one exists, so scripts follow a renumbering in the header:
// CHAT_TYPE_DICE_INFO is 10 by its place in the list. The two CHAT_SET ids are plain numbers with
// no enum behind them; both are below 3, so each set has its own colour record in a line.
const struct {
  const char* name;
  long value;
} kChatConstants[] = {
    {"CHAT_TYPE_TALKING", CPythonChat::CHAT_TYPE_TALKING},
    {"CHAT_TYPE_INFO", CPythonChat::CHAT_TYPE_INFO},
    {"CHAT_TYPE_NOTICE", CPythonChat::CHAT_TYPE_NOTICE},
    {"CHAT_TYPE_PARTY", CPythonChat::CHAT_TYPE_PARTY},
    {"CHAT_TYPE_GUILD", CPythonChat::CHAT_TYPE_GUILD},
    {"CHAT_TYPE_COMMAND", CPythonChat::CHAT_TYPE_COMMAND},
    {"CHAT_TYPE_SHOUT", CPythonChat::CHAT_TYPE_SHOUT},
    {"CHAT_TYPE_WHISPER", CPythonChat::CHAT_TYPE_WHISPER},
    {"CHAT_TYPE_BIG_NOTICE", CPythonChat::CHAT_TYPE_BIG_NOTICE},
    {"CHAT_TYPE_MONARCH_NOTICE", CPythonChat::CHAT_TYPE_MONARCH_NOTICE},
    {"CHAT_TYPE_DICE_INFO", CPythonChat::CHAT_TYPE_DICE_INFO},
    {"WHISPER_TYPE_CHAT", CPythonChat::WHISPER_TYPE_CHAT},
    {"WHISPER_TYPE_SYSTEM", CPythonChat::WHISPER_TYPE_SYSTEM},
    {"WHISPER_TYPE_GM", CPythonChat::WHISPER_TYPE_GM},
    {"WHISPER_TYPE_GLOBAL_SHOP_GREEN", CPythonChat::WHISPER_TYPE_GLOBAL_SHOP_GREEN},
    {"WHISPER_TYPE_GLOBAL_SHOP_BLUE", CPythonChat::WHISPER_TYPE_GLOBAL_SHOP_BLUE},
    {"WHISPER_TYPE_GLOBAL_SHOP_ORANGE", CPythonChat::WHISPER_TYPE_GLOBAL_SHOP_ORANGE},
    {"WHISPER_TYPE_GLOBAL_SHOP_RED", CPythonChat::WHISPER_TYPE_GLOBAL_SHOP_RED},
    {"BOARD_STATE_VIEW", CPythonChat::BOARD_STATE_VIEW},
    {"BOARD_STATE_EDIT", CPythonChat::BOARD_STATE_EDIT},
    {"BOARD_STATE_LOG", CPythonChat::BOARD_STATE_LOG},
    {"CHAT_SET_CHAT_WINDOW", 0},
    {"CHAT_SET_LOG_WINDOW", 1},
};

}  // namespace

PyObject* initchat() {
  PyObject* module = PyRegisterEngineModule(&g_chatModule);
  // Null goes to the caller as the sign of failure, before the loop could add constants to a
  // missing module.
  if (!module) return nullptr;
  for (const auto& constant : kChatConstants) PyModule_AddIntConstant(module, constant.name, constant.value);
  return module;
}
