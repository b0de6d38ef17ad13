// The platform's web app, as far as the end-to-end tests need it: each page
// listens to every event the program sends, runs its window's steps of the
// scenario through window.fairwind, and reports everything it sees to the
// test's server, one report after the other.
(() => {
  const windowName = document.currentScript.dataset.window;
  const EVENTS = [
    "lcu:connected", "lcu:status", "lcu:phase-changed", "lcu:match-result", "lcu:live-game",
    "lcu:1v1-win-detected", "lcu:result-submitted", "lcu:series-complete", "overlay:state", "overlay:players",
    "preloader:update-progress", "hotkey:f11-fullscreen", "results:outbox-changed", "results:submission-failed",
  ];

  let sequence = 0;
  let delivery = Promise.resolve();
  const report = (kind, fields = {}) => {
    const body = JSON.stringify(Object.assign({ window: windowName, seq: sequence++, kind }, fields));
    delivery = delivery.then(() => fetch("/e2e/report", { method: "POST", body, cache: "no-store" })).catch(() => {});
    return delivery;
  };

  // Every event this page has received, for the scenario's waits.
  const seen = [];
  let wake = () => {};
  const onEvent = (e) => {
    seen.push({ event: e.event, payload: e.payload });
    // The payload's text as the page parsed it keeps the program's key order.
    report("event", { event: e.event, payload: e.payload, text: JSON.stringify(e.payload) });
    wake();
  };

  // A payload matches when every member of `pattern` equals the payload's.
  const matches = (payload, pattern) => {
    if (pattern === undefined) return true;
    if (pattern === null || typeof pattern !== "object") return payload === pattern;
    if (payload === null || typeof payload !== "object") return false;
    return Object.keys(pattern).every((key) => JSON.stringify(payload[key]) === JSON.stringify(pattern[key]));
  };
  const count = (name, pattern) => seen.filter((s) => s.event === name && matches(s.payload, pattern)).length;
  const waitForEvent = (name, pattern, wanted) =>
    new Promise((resolve) => {
      const check = () => {
        if (count(name, pattern) >= wanted) {
          resolve();
          return true;
        }
        return false;
      };
      if (check()) return;
      const previous = wake;
      wake = () => {
        previous();
        if (check()) wake = previous;
      };
    });

  const waitForSignal = async (name) => {
    for (;;) {
      const answer = await fetch("/e2e/signal/" + encodeURIComponent(name), { cache: "no-store" });
      if (answer.status === 200) return;
      await new Promise((resolve) => setTimeout(resolve, 50));
    }
  };

  // The answers of earlier calls by tag: an argument {"$answer": tag} stands
  // for one (a store's resource id, say).
  const answers = {};
  const withAnswers = (value) => {
    if (value === null || typeof value !== "object") return value;
    if (!Array.isArray(value) && Object.keys(value).length === 1 && "$answer" in value) return answers[value.$answer];
    const copy = Array.isArray(value) ? [] : {};
    for (const key of Object.keys(value)) copy[key] = withAnswers(value[key]);
    return copy;
  };

  const runStep = async (bridge, step, index) => {
    const tag = step.tag || step.call || step.emit || step.mark || step.wait || step.signal;
    if (step.call) {
      try {
        const value = await bridge.invoke(step.call, withAnswers(step.args));
        answers[tag] = value;
        await report("answer", { step: index, tag, command: step.call, value, text: JSON.stringify(value) });
      } catch (error) {
        await report("error", { step: index, tag, command: step.call, error: String(error) });
      }
    } else if (step.emit) {
      try {
        await bridge.event.emit(step.emit, step.payload);
        await report("emitted", { step: index, tag, event: step.emit });
      } catch (error) {
        await report("error", { step: index, tag, event: step.emit, error: String(error) });
      }
    } else if (step.wait) {
      await waitForEvent(step.wait, step.payload, step.count || 1);
      await report("waited", { step: index, tag, event: step.wait });
    } else if (step.signal) {
      await waitForSignal(step.signal);
      await report("signalled", { step: index, tag, signal: step.signal });
    } else if (step.mark) {
      await report("mark", { step: index, tag, mark: step.mark });
    }
  };

  const run = async () => {
    const bridge = window.fairwind;
    await report("loaded", { bridge: !!bridge, location: location.href });
    if (!bridge) return;
    await Promise.all(EVENTS.map((name) => bridge.event.listen(name, onEvent)));
    await report("listening");
    const scenario = await (await fetch("/e2e/scenario.json", { cache: "no-store" })).json();
    const steps = scenario[windowName] || [];
    for (let i = 0; i < steps.length; i++) await runStep(bridge, steps[i], i);
    await report("done");
  };
  run().catch((error) => report("failure", { error: String(error) }));
})();
