/*
 * Talks to the IBus daemon through one input context: keys go out asynchronously, while committed
 * text, preedit, auxiliary text and candidates come back as signals and are passed to the
 * listener. Everything is dispatched on a private GMainContext, so answers and signals arrive only
 * while the caller is in Pump, WaitForKeys or a method that waits. Connect must succeed first; it
 * creates the context, attaches the handlers and queries the engine. Keys queue in m_keys so that
 * untaken ones return in the order they were pressed. Handlers and finishers hold raw pointers, so
 * the destructor drains calls and disconnects signals before releasing anything.
 */
#include "platform/ime/IBusInputContext.h"

#include <ibus.h>

#include <mutex>

namespace ime {

namespace {

// Every call and signal of the context is dispatched on the context's own main context, made the thread's
// default while a call starts so its answer comes back there and nowhere else.
class CContextScope {
 public:
  // Pushes and pops must nest on the same thread; tying them to a block keeps that order on early
  // returns too.
  explicit CContextScope(GMainContext* context) : m_context(context) { g_main_context_push_thread_default(context); }
  ~CContextScope() { g_main_context_pop_thread_default(m_context); }
  CContextScope(const CContextScope&) = delete;
  CContextScope& operator=(const CContextScope&) = delete;

 private:
  // Kept because the pop must name the same context as the push.
  GMainContext* m_context;
};

std::u32string ToUtf32(const gchar* text) {
  if (!text) return {};
  glong length = 0;
  // Expects valid UTF-8, as this variant does not check it; -1 means the text ends at its null
  // byte. The length counts code points, not bytes: "aé" is 3 bytes and gives 2. The cast below
  // works because gunichar and char32_t are both 32 bits wide.
  gunichar* units = g_utf8_to_ucs4_fast(text, -1, &length);
  std::u32string out(reinterpret_cast<const char32_t*>(units), size_t(length));
  g_free(units);
  return out;
}

std::u32string TextOf(IBusText* text) { return text ? ToUtf32(ibus_text_get_text(text)) : std::u32string(); }

// A single asynchronous answer: the call's finisher stores it, the waiter pumps until it is there.
template <typename T>
struct SAnswer {
  // The finisher sets this last. The answer lives on the waiter's stack, so the waiter must not
  // return before it is true.
  bool done = false;
  T value{};
};

// TRUE lets each iteration sleep until something is ready. Signals are dispatched during the wait
// as well, so listener callbacks can run inside any method that calls this.
void PumpUntil(GMainContext* context, const bool& done) {
  // Every call carries its own time-out, so its answer (or its failure) always arrives.
  while (!done) g_main_context_iteration(context, TRUE);
}

}  // namespace

// Holds the GLib objects and the last content received for preedit, auxiliary text and table. The
// content is kept because the show and hide signals carry none: their handlers change the flag and
// send the stored content again.
struct CIBusInputContext::SState {
  GMainContext* context = nullptr;
  IBusBus* bus = nullptr;
  IBusInputContext* input = nullptr;
  // Given to key calls only. Once it is cancelled, their finishers stop handing keys to the
  // listener.
  GCancellable* cancel = nullptr;
  // Key calls not yet answered. Engine calls are not counted, because their methods do not return
  // before the answer.
  int32_t callsInFlight = 0;
  int32_t timeoutMs = 2000;
  // Back pointer to the object that owns this state, used to reach its listener and key queue.
  CIBusInputContext* owner = nullptr;

  SPreedit preedit;
  SLookupTable table;
  bool tableVisible = false;
  std::u32string auxiliary;
  bool auxiliaryVisible = false;

  static void OnCommit(IBusInputContext*, IBusText* text, gpointer data) {
    auto* s = static_cast<SState*>(data);
    if (s->owner->m_listener) s->owner->m_listener->OnCommitText(TextOf(text));
  }
  static void OnUpdatePreedit(IBusInputContext*, IBusText* text, guint cursor, gboolean visible, gpointer data) {
    auto* s = static_cast<SState*>(data);
    s->preedit.text = TextOf(text);
    // One entry per code point: 0 for plain text, 1 where a colour attribute applies.
    s->preedit.attributes.assign(s->preedit.text.size(), 0);
    if (IBusAttrList* list = text ? ibus_text_get_attributes(text) : nullptr) {
      // The list returns null past its last attribute, which ends the loop.
      for (guint i = 0; IBusAttribute* a = ibus_attr_list_get(list, i); ++i) {
        const guint type = ibus_attribute_get_attr_type(a);
        // Only colours mark a range; underlines, for example, leave the entries at 0.
        if (type != IBUS_ATTR_TYPE_BACKGROUND && type != IBUS_ATTR_TYPE_FOREGROUND) continue;
        // The daemon's range may reach past the text. With 5 characters and a range of 1 to 8, the
        // end becomes 5 and entries 1 to 4 are set.
        const guint end = std::min<guint>(ibus_attribute_get_end_index(a), guint(s->preedit.text.size()));
        for (guint c = ibus_attribute_get_start_index(a); c < end; ++c) s->preedit.attributes[c] = 1;
      }
    }
    s->preedit.cursor = cursor;
    s->preedit.visible = visible;
    s->EmitPreedit();
  }
  static void OnShowPreedit(IBusInputContext*, gpointer data) { static_cast<SState*>(data)->SetPreeditVisible(true); }
  static void OnHidePreedit(IBusInputContext*, gpointer data) { static_cast<SState*>(data)->SetPreeditVisible(false); }
  static void OnUpdateAuxiliary(IBusInputContext*, IBusText* text, gboolean visible, gpointer data) {
    auto* s = static_cast<SState*>(data);
    s->auxiliary = TextOf(text);
    s->auxiliaryVisible = visible;
    s->EmitAuxiliary();
  }
  static void OnShowAuxiliary(IBusInputContext*, gpointer data) {
    auto* s = static_cast<SState*>(data);
    s->auxiliaryVisible = true;
    s->EmitAuxiliary();
  }
  static void OnHideAuxiliary(IBusInputContext*, gpointer data) {
    auto* s = static_cast<SState*>(data);
    s->auxiliaryVisible = false;
    s->EmitAuxiliary();
  }
  static void OnUpdateTable(IBusInputContext*, IBusLookupTable* table, gboolean visible, gpointer data) {
    auto* s = static_cast<SState*>(data);
    // Starts from an empty table, so a null one leaves no old candidates behind.
    s->table = SLookupTable{};
    if (table) {
      s->table.pageSize = ibus_lookup_table_get_page_size(table);
      s->table.cursor = ibus_lookup_table_get_cursor_pos(table);
      s->table.cursorVisible = ibus_lookup_table_is_cursor_visible(table);
      const guint count = ibus_lookup_table_get_number_of_candidates(table);
      for (guint i = 0; i < count; ++i) s->table.candidates.push_back(TextOf(ibus_lookup_table_get_candidate(table, i)));
    }
    s->tableVisible = visible;
    s->EmitTable();
  }
  static void OnShowTable(IBusInputContext*, gpointer data) {
    auto* s = static_cast<SState*>(data);
    s->tableVisible = true;
    s->EmitTable();
  }
  static void OnHideTable(IBusInputContext*, gpointer data) {
    auto* s = static_cast<SState*>(data);
    s->tableVisible = false;
    s->EmitTable();
  }
  // A key the engine sends back goes straight to the listener, without passing through the m_keys
  // queue.
  static void OnForwardKey(IBusInputContext*, guint keyval, guint keycode, guint state, gpointer data) {
    auto* s = static_cast<SState*>(data);
    if (s->owner->m_listener) s->owner->m_listener->OnKeyNotTaken(SKeyEvent{keyval, keycode, state});
  }
  // The signal brings only a name while the listener is also told the language, so the engine is
  // queried. That query pumps the context from inside this handler, so other signals may be
  // dispatched before it returns.
  static void OnGlobalEngineChanged(IBusBus*, const gchar*, gpointer data) {
    static_cast<SState*>(data)->owner->QueryEngine();
  }

  void SetPreeditVisible(bool visible) {
    preedit.visible = visible;
    EmitPreedit();
  }
  void EmitPreedit() {
    if (owner->m_listener) owner->m_listener->OnPreedit(preedit);
  }
  void EmitAuxiliary() {
    if (owner->m_listener) owner->m_listener->OnAuxiliaryText(auxiliary, auxiliaryVisible);
  }
  void EmitTable() {
    if (owner->m_listener) owner->m_listener->OnLookupTable(table, tableVisible);
  }
};

// Blocks until the daemon has answered or the time-out has passed. On failure it returns null and
// fills `reason` if one was given; the half-built object is then released by its destructor, which
// copes with a missing bus or input context.
std::unique_ptr<CIBusInputContext> CIBusInputContext::Connect(const std::string& clientName, bool drawsCandidates,
                                                              int32_t timeoutMs, std::string* reason) {
  static std::once_flag once;
  // Library set-up is needed once per process, however many contexts are connected.
  std::call_once(once, [] { ibus_init(); });
  std::unique_ptr<CIBusInputContext> self(new CIBusInputContext);
  self->m_state = std::make_unique<SState>();
  SState& s = *self->m_state;
  s.owner = self.get();
  s.timeoutMs = timeoutMs;
  s.context = g_main_context_new();
  s.cancel = g_cancellable_new();
  CContextScope scope(s.context);
  s.bus = ibus_bus_new();
  if (!s.bus || !ibus_bus_is_connected(s.bus)) {
    if (reason) *reason = "no input-method daemon answers";
    return nullptr;
  }
  // Shared with the finisher through its data pointer, since a lambda used as a C callback cannot
  // capture. The message is copied because the GError is freed there.
  struct SCreate {
    bool done = false;
    IBusInputContext* input = nullptr;
    std::string error;
  } create;
  ibus_bus_create_input_context_async(
      s.bus, clientName.c_str(), timeoutMs, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto* c = static_cast<SCreate*>(data);
        GError* error = nullptr;
        c->input = ibus_bus_create_input_context_async_finish(IBUS_BUS(source), result, &error);
        if (error) {
          c->error = error->message;
          g_error_free(error);
        }
        c->done = true;
      },
      &create);
  PumpUntil(s.context, create.done);
  if (!create.input) {
    if (reason) *reason = "the input-method daemon made no input context (" + create.error + ")";
    return nullptr;
  }
  s.input = create.input;
  guint caps = IBUS_CAP_PREEDIT_TEXT | IBUS_CAP_FOCUS;
  // Declaring the lookup table and the auxiliary text makes the daemon hand them to us instead of
  // drawing them in its own panel.
  if (drawsCandidates) caps |= IBUS_CAP_LOOKUP_TABLE | IBUS_CAP_AUXILIARY_TEXT;
  ibus_input_context_set_capabilities(s.input, caps);
  // The state is held by pointer, so this address stays valid when `self` is returned. The
  // destructor uses the same address to find the handlers to disconnect.
  SState* data = &s;
  g_signal_connect(s.input, "commit-text", G_CALLBACK(SState::OnCommit), data);
  g_signal_connect(s.input, "update-preedit-text", G_CALLBACK(SState::OnUpdatePreedit), data);
  g_signal_connect(s.input, "show-preedit-text", G_CALLBACK(SState::OnShowPreedit), data);
  g_signal_connect(s.input, "hide-preedit-text", G_CALLBACK(SState::OnHidePreedit), data);
  g_signal_connect(s.input, "update-auxiliary-text", G_CALLBACK(SState::OnUpdateAuxiliary), data);
  g_signal_connect(s.input, "show-auxiliary-text", G_CALLBACK(SState::OnShowAuxiliary), data);
  g_signal_connect(s.input, "hide-auxiliary-text", G_CALLBACK(SState::OnHideAuxiliary), data);
  g_signal_connect(s.input, "update-lookup-table", G_CALLBACK(SState::OnUpdateTable), data);
  g_signal_connect(s.input, "show-lookup-table", G_CALLBACK(SState::OnShowTable), data);
  g_signal_connect(s.input, "hide-lookup-table", G_CALLBACK(SState::OnHideTable), data);
  g_signal_connect(s.input, "forward-key-event", G_CALLBACK(SState::OnForwardKey), data);
  // Without this the bus does not emit global-engine-changed.
  ibus_bus_set_watch_ibus_signal(s.bus, TRUE);
  g_signal_connect(s.bus, "global-engine-changed", G_CALLBACK(SState::OnGlobalEngineChanged), data);
  self->QueryEngine();
  return self;
}

CIBusInputContext::~CIBusInputContext() {
  // There is no state if construction stopped before it was made.
  if (!m_state) return;
  SState& s = *m_state;
  {
    CContextScope scope(s.context);
    // Cancelling first keeps the drain below from lasting up to the full time-out, and tells the
    // finishers not to call the listener any more.
    g_cancellable_cancel(s.cancel);
    // Cancelled calls still answer; wait for them, so no answer reaches a freed object.
    while (s.callsInFlight > 0) g_main_context_iteration(s.context, TRUE);
    // The handlers carry a raw pointer to the state, so they must be gone before it is freed, even
    // if the bus or input object lives on elsewhere.
    if (s.bus) g_signal_handlers_disconnect_by_data(s.bus, &s);
    if (s.input) {
      g_signal_handlers_disconnect_by_data(s.input, &s);
      ibus_proxy_destroy(IBUS_PROXY(s.input));
      g_object_unref(s.input);
    }
    if (s.bus) g_object_unref(s.bus);
    // Let the connection's own clean-up run before the context goes.
    while (g_main_context_iteration(s.context, FALSE)) {
    }
  }
  // Released after the block above, since its scope still has to pop the context.
  g_object_unref(s.cancel);
  g_main_context_unref(s.context);
}


// Queues the key and returns without waiting. The verdict comes in a later Pump or WaitForKeys,
// where the finisher records it and delivers whatever is ready.
void CIBusInputContext::ProcessKey(const SKeyEvent& key) {
  SState& s = *m_state;
  // Shared by the queue and the running call, so it lives until both have let go.
  auto pending = std::make_shared<SPendingKey>();
  pending->key = key;
  m_keys.push_back(pending);
  struct SCall {
    std::shared_ptr<SPendingKey> key;
    CIBusInputContext* owner;
  };
  ++s.callsInFlight;
  CContextScope scope(s.context);
  ibus_input_context_process_key_event_async(
      s.input, key.keyval, key.keycode, key.state, s.timeoutMs, s.cancel,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        // Takes over the SCall allocated below, so it is freed whether the call succeeds, fails or
        // is cancelled.
        std::unique_ptr<SCall> call(static_cast<SCall*>(data));
        GError* error = nullptr;
        const gboolean taken = ibus_input_context_process_key_event_async_finish(IBUS_INPUT_CONTEXT(source), result, &error);
        // A key the daemon failed to answer is the game's: no key is ever lost.
        call->key->taken = !error && taken;
        if (error) g_error_free(error);
        call->key->answered = true;
        // Must happen for failed and cancelled calls too, or the destructor would wait for ever.
        --call->owner->m_state->callsInFlight;
        if (!g_cancellable_is_cancelled(call->owner->m_state->cancel)) call->owner->DeliverAnsweredKeys();
      },
      new SCall{pending, this});
}

// Hands out only the answered run at the front of the queue. If keys A, B and C are pending and B
// is answered first, nothing happens; when A's answer comes, A and B are both handled and C stays.
void CIBusInputContext::DeliverAnsweredKeys() {
  while (!m_keys.empty() && m_keys.front()->answered) {
    const std::shared_ptr<SPendingKey> key = m_keys.front();
    // Removed before the listener is called, so a listener that calls back into this object finds
    // the queue already up to date.
    m_keys.pop_front();
    if (!key->taken && m_listener) m_listener->OnKeyNotTaken(key->key);
  }
}

// Does not pump, so any signals the daemon sends in response reach the listener later.
void CIBusInputContext::FocusIn() {
  CContextScope scope(m_state->context);
  ibus_input_context_focus_in(m_state->input);
}

void CIBusInputContext::FocusOut() {
  CContextScope scope(m_state->context);
  ibus_input_context_focus_out(m_state->input);
}

void CIBusInputContext::Reset() {
  CContextScope scope(m_state->context);
  ibus_input_context_reset(m_state->input);
}

void CIBusInputContext::SetCursorLocation(int32_t x, int32_t y, int32_t width, int32_t height) {
  CContextScope scope(m_state->context);
  ibus_input_context_set_cursor_location(m_state->input, x, y, width, height);
}

// Blocks until the daemon answers or the time-out passes. A failure returns false and leaves the
// stored engine name and language alone.
bool CIBusInputContext::SetEngine(const std::string& name, int32_t timeoutMs) {
  SState& s = *m_state;
  CContextScope scope(s.context);
  SAnswer<bool> answer;
  ibus_bus_set_global_engine_async(
      s.bus, name.c_str(), timeoutMs, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto* a = static_cast<SAnswer<bool>*>(data);
        GError* error = nullptr;
        a->value = ibus_bus_set_global_engine_async_finish(IBUS_BUS(source), result, &error);
        if (error) g_error_free(error);
        a->done = true;
      },
      &answer);
  PumpUntil(s.context, answer.done);
  // Querying here tells the listener before this method returns; a later global-engine-changed
  // signal for the same switch then finds nothing new and stays silent.
  if (answer.value) QueryEngine();
  return answer.value;
}

void CIBusInputContext::QueryEngine() {
  SState& s = *m_state;
  CContextScope scope(s.context);
  struct SEngine {
    bool done = false;
    std::string name, language;
  } engine;
  ibus_input_context_get_engine_async(
      s.input, s.timeoutMs, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto* e = static_cast<SEngine*>(data);
        GError* error = nullptr;
        IBusEngineDesc* desc = ibus_input_context_get_engine_async_finish(IBUS_INPUT_CONTEXT(source), result, &error);
        if (error) g_error_free(error);
        // On an error or time-out both strings stay empty. If an engine was known before, that
        // counts as a change and the listener receives empty strings.
        if (desc) {
          e->name = ibus_engine_desc_get_name(desc);
          e->language = ibus_engine_desc_get_language(desc);
        }
        e->done = true;
      },
      &engine);
  PumpUntil(s.context, engine.done);
  // Repeated signals for the same engine end here without a notification.
  if (engine.name == m_engineName && engine.language == m_engineLanguage) return;
  m_engineName = engine.name;
  m_engineLanguage = engine.language;
  if (m_listener) m_listener->OnEngineChanged(m_engineName, m_engineLanguage);
}

void CIBusInputContext::Pump() {
  // FALSE never blocks: the loop stops at the first iteration that finds nothing to dispatch, and
  // whatever exceeds the limit stays for the next call.
  CContextScope scope(m_state->context);
  // Bounded, so a flood from the daemon cannot hold the frame.
  for (int i = 0; i < 256 && g_main_context_iteration(m_state->context, FALSE); ++i) {
  }
}

bool CIBusInputContext::WaitForKeys(int32_t timeoutMs) {
  // The monotonic clock counts microseconds, so 50 ms becomes 50000. Widening before the
  // multiplication keeps large time-outs from overflowing 32 bits.
  const gint64 deadline = g_get_monotonic_time() + gint64(timeoutMs) * 1000;
  CContextScope scope(m_state->context);
  while (!m_keys.empty() && g_get_monotonic_time() < deadline) {
    // A blocking iteration could sleep past the deadline, so an idle context is polled about once
    // a millisecond instead.
    if (!g_main_context_iteration(m_state->context, FALSE)) g_usleep(1000);
  }
  // Also true when no key was pending at the start. After false the keys remain queued, and a
  // later Pump can still deliver them.
  return m_keys.empty();
}

}  // namespace ime
