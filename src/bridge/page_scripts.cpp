#include "bridge/page_scripts.hpp"

namespace fairwind {
namespace {

// The core interface: the global object `window.fairwind` with invoke() and
// the event functions. Calls and answers travel as DOM events of the page's
// document to the shell's own script, which the page cannot reach and which
// alone can talk to the native side (see docs/page-bridge.md).
constexpr std::string_view kCore = R"JS((() => {
  "use strict";
  if (window.fairwind) return;
  const doc = document;
  const pending = new Map();
  const handlers = new Map();
  let nextCall = 1;
  let nextListener = 1;

  const parse = (text) => {
    try {
      return JSON.parse(text);
    } catch (_) {
      return null;
    }
  };

  doc.addEventListener("fairwind-bridge:reply", (e) => {
    const reply = typeof e.detail === "string" ? parse(e.detail) : null;
    if (!reply) return;
    const call = pending.get(reply.id);
    if (!call) return;
    pending.delete(reply.id);
    if (reply.ok) call.resolve(reply.value);
    else call.reject(reply.error);
  });

  doc.addEventListener("fairwind-bridge:event", (e) => {
    const message = typeof e.detail === "string" ? parse(e.detail) : null;
    if (!message || !Array.isArray(message.ids)) return;
    for (const id of message.ids) {
      const entry = handlers.get(id);
      if (!entry || entry.event !== message.event) continue;
      try {
        entry.handler({ event: message.event, id, payload: message.payload });
      } catch (err) {
        setTimeout(() => {
          throw err;
        });
      }
    }
  });

  function invoke(cmd, args) {
    return new Promise((resolve, reject) => {
      const id = nextCall++;
      const detail = JSON.stringify({ id, cmd: String(cmd), args: args === undefined ? {} : args });
      pending.set(id, { resolve, reject });
      doc.dispatchEvent(new CustomEvent("fairwind-bridge:call", { detail }));
    });
  }

  async function unlisten(event, id) {
    handlers.delete(id);
    await invoke("plugin:event|unlisten", { event, eventId: id });
  }

  async function listen(event, handler) {
    if (typeof handler !== "function") throw new TypeError("listen: the handler must be a function");
    const id = nextListener++;
    handlers.set(id, { event, handler });
    try {
      await invoke("plugin:event|listen", { event, handler: id });
    } catch (err) {
      handlers.delete(id);
      throw err;
    }
    return () => unlisten(event, id);
  }

  function emit(event, payload) {
    return invoke("plugin:event|emit", payload === undefined ? { event } : { event, payload });
  }

  function emitTo(target, event, payload) {
    return invoke("plugin:event|emit_to", payload === undefined ? { target, event } : { target, event, payload });
  }

  // The shell's own command groups, one namespace each; every function takes
  // the command's argument object ("set_size" becomes setSize).
  const group = (name, commands) =>
    Object.freeze(
      Object.fromEntries(
        commands.map((cmd) => [
          cmd.replace(/_([a-z])/g, (_, c) => c.toUpperCase()),
          (args) => invoke("plugin:" + name + "|" + cmd, args === undefined ? {} : args),
        ]),
      ),
    );
  const groups = {
    window: group("window", [
      "available_monitors", "close", "current_monitor", "cursor_position", "get_all_windows", "hide",
      "inner_position", "inner_size", "internal_toggle_maximize", "is_always_on_top", "is_closable", "is_decorated",
      "is_enabled", "is_focused", "is_fullscreen", "is_maximizable", "is_maximized", "is_minimizable",
      "is_minimized", "is_resizable", "is_visible", "maximize", "minimize", "monitor_from_point", "outer_position",
      "outer_size", "primary_monitor", "scale_factor", "set_fullscreen", "set_ignore_cursor_events", "set_size",
      "set_title", "show", "start_dragging", "theme", "title", "toggle_maximize",
    ]),
    webview: group("webview", ["get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"]),
    app: group("app", [
      "bundle_type", "identifier", "name", "register_listener", "remove_listener", "shell_version", "version",
    ]),
    path: group("path", [
      "basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory",
    ]),
    image: group("image", ["from_bytes", "from_path", "new", "rgba", "size"]),
    resources: group("resources", ["close"]),
    menu: group("menu", [
      "append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new", "popup", "prepend",
      "remove", "remove_at", "set_accelerator", "set_as_app_menu", "set_as_help_menu_for_nsapp", "set_as_window_menu",
      "set_as_windows_menu_for_nsapp", "set_checked", "set_enabled", "set_icon", "set_text", "text",
    ]),
    tray: group("tray", [
      "get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_menu", "set_show_menu_on_left_click",
      "set_temp_dir_path", "set_title", "set_tooltip", "set_visible",
    ]),
  };

  const api = {};
  Object.defineProperties(api, {
    invoke: { value: invoke, enumerable: true },
    event: { value: Object.freeze({ listen, unlisten, emit, emitTo }), enumerable: true },
  });
  for (const [name, functions] of Object.entries(groups))
    Object.defineProperty(api, name, { value: functions, enumerable: true });
  Object.defineProperty(window, "fairwind", { value: api, enumerable: false });
})();
)JS";

// Each plug-in script adds one namespace whose functions invoke the plug-in's
// commands with the page's arguments.
constexpr std::string_view kAutostart = R"JS((() => {
  const f = window.fairwind;
  if (!f || f.autostart) return;
  const call = (cmd) => (args) => f.invoke("plugin:autostart|" + cmd, args === undefined ? {} : args);
  Object.defineProperty(f, "autostart", {
    value: Object.freeze({ enable: call("enable"), disable: call("disable"), isEnabled: call("is_enabled") }),
    enumerable: true,
  });
})();
)JS";

constexpr std::string_view kGlobalShortcut = R"JS((() => {
  const f = window.fairwind;
  if (!f || f.globalShortcut) return;
  const call = (cmd) => (args) => f.invoke("plugin:global-shortcut|" + cmd, args === undefined ? {} : args);
  Object.defineProperty(f, "globalShortcut", {
    value: Object.freeze({
      isRegistered: call("is_registered"),
      register: call("register"),
      registerAll: call("register_all"),
      unregister: call("unregister"),
      unregisterAll: call("unregister_all"),
    }),
    enumerable: true,
  });
})();
)JS";

constexpr std::string_view kNotification = R"JS((() => {
  const f = window.fairwind;
  if (!f || f.notification) return;
  const call = (cmd) => (args) => f.invoke("plugin:notification|" + cmd, args === undefined ? {} : args);
  Object.defineProperty(f, "notification", {
    value: Object.freeze({
      batch: call("batch"),
      cancel: call("cancel"),
      checkPermissions: call("check_permissions"),
      createChannel: call("create_channel"),
      deleteChannel: call("delete_channel"),
      getActive: call("get_active"),
      getPending: call("get_pending"),
      isPermissionGranted: call("is_permission_granted"),
      listChannels: call("list_channels"),
      notify: call("notify"),
      permissionState: call("permission_state"),
      registerActionTypes: call("register_action_types"),
      registerListener: call("register_listener"),
      removeActive: call("remove_active"),
      requestPermission: call("request_permission"),
      show: call("show"),
    }),
    enumerable: true,
  });
})();
)JS";

constexpr std::string_view kProcess = R"JS((() => {
  const f = window.fairwind;
  if (!f || f.process) return;
  const call = (cmd) => (args) => f.invoke("plugin:process|" + cmd, args === undefined ? {} : args);
  Object.defineProperty(f, "process", {
    value: Object.freeze({ exit: call("exit"), restart: call("restart") }),
    enumerable: true,
  });
})();
)JS";

constexpr std::string_view kShell = R"JS((() => {
  const f = window.fairwind;
  if (!f || f.shell) return;
  const call = (cmd) => (args) => f.invoke("plugin:shell|" + cmd, args === undefined ? {} : args);
  Object.defineProperty(f, "shell", {
    value: Object.freeze({
      execute: call("execute"),
      kill: call("kill"),
      open: call("open"),
      spawn: call("spawn"),
      stdinWrite: call("stdin_write"),
    }),
    enumerable: true,
  });
})();
)JS";

constexpr std::string_view kStore = R"JS((() => {
  const f = window.fairwind;
  if (!f || f.store) return;
  const call = (cmd) => (args) => f.invoke("plugin:store|" + cmd, args === undefined ? {} : args);
  Object.defineProperty(f, "store", {
    value: Object.freeze({
      clear: call("clear"),
      delete: call("delete"),
      entries: call("entries"),
      get: call("get"),
      getStore: call("get_store"),
      has: call("has"),
      keys: call("keys"),
      length: call("length"),
      load: call("load"),
      reload: call("reload"),
      reset: call("reset"),
      save: call("save"),
      set: call("set"),
      values: call("values"),
    }),
    enumerable: true,
  });
})();
)JS";

// download() and downloadAndInstall() take an optional function that receives
// each progress event ({chunkLength, contentLength}) while the call runs.
constexpr std::string_view kUpdater = R"JS((() => {
  const f = window.fairwind;
  if (!f || f.updater) return;
  const call = (cmd) => (args) => f.invoke("plugin:updater|" + cmd, args === undefined ? {} : args);
  const withProgress = (cmd) => async (onProgress) => {
    if (typeof onProgress !== "function") return f.invoke("plugin:updater|" + cmd, {});
    const stop = await f.event.listen("updater:download-progress", (e) => onProgress(e.payload));
    try {
      return await f.invoke("plugin:updater|" + cmd, {});
    } finally {
      await stop();
    }
  };
  Object.defineProperty(f, "updater", {
    value: Object.freeze({
      check: call("check"),
      download: withProgress("download"),
      downloadAndInstall: withProgress("download_and_install"),
      install: call("install"),
    }),
    enumerable: true,
  });
})();
)JS";

constexpr std::string_view kWindowState = R"JS((() => {
  const f = window.fairwind;
  if (!f || f.windowState) return;
  const call = (cmd) => (args) => f.invoke("plugin:window-state|" + cmd, args === undefined ? {} : args);
  Object.defineProperty(f, "windowState", {
    value: Object.freeze({
      filename: call("filename"),
      restoreState: call("restore_state"),
      saveWindowState: call("save_window_state"),
    }),
    enumerable: true,
  });
})();
)JS";

}  // namespace

const std::array<std::string_view, kPageScriptCount>& global_api_scripts() {
  static constexpr std::array<std::string_view, kPageScriptCount> scripts{
      kCore, kAutostart, kGlobalShortcut, kNotification, kProcess, kShell, kStore, kUpdater, kWindowState};
  return scripts;
}

}  // namespace fairwind
