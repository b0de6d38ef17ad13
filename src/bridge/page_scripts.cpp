/*
 * Builds the JavaScript that pages get. The core script defines window.fairwind with invoke(), the
 * event functions and one namespace per built-in group. Each plug-in group then gets a script that
 * adds its own namespace to that same object. The core is two fixed halves around generated
 * entries, so each entry must be a valid object-literal line. The plug-in scripts need the core to
 * have run first, and global_api_scripts returns the scripts in that order.
 */
#include "bridge/page_scripts.hpp"

#include <algorithm>

namespace fairwind {
namespace {

// The core interface: the global object `window.fairwind` with invoke() and
// the event functions. Calls and answers travel as DOM events of the page's
// document to the shell's own script, which the page cannot reach and which
// alone can talk to the native side (see docs/page-bridge.md).
constexpr std::string_view kCoreHead = R"JS((() => {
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
)JS";

// After the shell's own groups.
constexpr std::string_view kCoreTail = R"JS(  };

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

// Writes the command names as a comma-separated list of double-quoted JS strings, e.g. names name
// and version give "name", "version"; names are inserted unescaped, so they must hold no quote or
// backslash.
void append_list(std::string& out, std::span<const PageCommand> commands) {
  for (std::size_t i = 0; i < commands.size(); ++i) {
    if (i > 0) out += ", ";
    out += '"';
    out += commands[i].name;
    out += '"';
  }
}

}  // namespace

// Matches the page-side renaming in the core's group(): an underscore followed by a lower-case
// ASCII letter becomes that letter upper-cased, any other underscore stays, so "a__b" gives "a_B"
// and "end_" stays "end_".
std::string page_function_name(std::string_view command) {
  std::string name;
  name.reserve(command.size());
  for (std::size_t i = 0; i < command.size(); ++i) {
    if (command[i] == '_' && i + 1 < command.size() && command[i + 1] >= 'a' && command[i + 1] <= 'z') {
      // The pre-increment consumes the letter so it is written once, upper-cased by its offset
      // from 'a'.
      name += static_cast<char>(command[++i] - 'a' + 'A');
    } else {
      name += command[i];
    }
  }
  return name;
}

// Each built-in group becomes a line `page_name: group("name", [...]),` inside the `groups` object
// literal that kCoreTail closes; the function names are derived on the page by group().
std::string core_script(std::span<const CommandGroup* const> builtin_groups) {
  std::string script(kCoreHead);
  for (const CommandGroup* group : builtin_groups) {
    script += "    ";
    script += group->page_name;
    script += ": group(\"";
    script += group->name;
    script += "\", [";
    append_list(script, group->commands);
    script += "]),\n";
  }
  script += kCoreTail;
  return script;
}

// The plug-in's namespace, added to the core's global object once.
std::string plugin_script(const CommandGroup& group) {
  // The page name is inserted as a property name and the group name inside a string literal, both
  // as they are.
  const std::string page_name(group.page_name);
  const std::string prefix = "plugin:" + std::string(group.name) + "|";
  // The script returns early when the core is missing or the namespace already exists, so running
  // it again changes nothing; `call` binds a command to "plugin:<group>|<command>" and sends {}
  // when no arguments are given.
  std::string script = R"JS((() => {
  const f = window.fairwind;
  if (!f || f.)JS" + page_name +
                       R"JS() return;
  const call = (cmd) => (args) => f.invoke(")JS" +
                       prefix + R"JS(" + cmd, args === undefined ? {} : args);
)JS";
  // The withProgress helper is emitted only when at least one command of the group names a
  // progress event.
  const bool progress =
      std::ranges::any_of(group.commands, [](const PageCommand& c) { return !c.progress_event.empty(); });
  if (progress) {
    // A progress command starts listening before it invokes and stops in finally, so onProgress
    // hears payloads only during the call and the listener goes even when the call rejects; it
    // always sends {} as arguments, and without a function it is a plain call.
    script += R"JS(  const withProgress = (cmd, event) => async (onProgress) => {
    if (typeof onProgress !== "function") return f.invoke(")JS" +
              prefix + R"JS(" + cmd, {});
    const stop = await f.event.listen(event, (e) => onProgress(e.payload));
    try {
      return await f.invoke(")JS" +
              prefix + R"JS(" + cmd, {});
    } finally {
      await stop();
    }
  };
)JS";
  }
  // defineProperty without writable or configurable leaves the namespace fixed on the object, and
  // Object.freeze fixes its functions.
  script += "  Object.defineProperty(f, \"" + page_name + "\", {\n    value: Object.freeze({\n";
  for (const PageCommand& command : group.commands) {
    script += "      " + page_function_name(command.name) + ": ";
    if (command.progress_event.empty()) {
      script += "call(\"" + std::string(command.name) + "\"),\n";
    } else {
      script +=
          "withProgress(\"" + std::string(command.name) + "\", \"" + std::string(command.progress_event) + "\"),\n";
    }
  }
  script += "    }),\n    enumerable: true,\n  });\n})();\n";
  return script;
}

// The core script comes first so every plug-in script finds window.fairwind; plug-in scripts
// follow in plugin_groups order.
std::vector<std::string> global_api_scripts(std::span<const CommandGroup* const> builtin_groups,
                                            std::span<const CommandGroup* const> plugin_groups) {
  std::vector<std::string> scripts;
  scripts.reserve(1 + plugin_groups.size());
  scripts.push_back(core_script(builtin_groups));
  for (const CommandGroup* group : plugin_groups) scripts.push_back(plugin_script(*group));
  return scripts;
}

}  // namespace fairwind
