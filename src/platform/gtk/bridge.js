// The page's side of the command bridge, injected by the shell before any page script runs.
(() => {
  if (window.__velmora) return;
  const channel = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.velmora;
  const listeners = new Map();

  function invoke(name, args) {
    if (!channel) return Promise.reject("The command channel is not available");
    const text = JSON.stringify(args === undefined || args === null ? {} : args);
    return channel.postMessage([String(name), text]).then((replyText) => {
      const reply = JSON.parse(replyText);
      if (reply.ok) return reply.value;
      throw reply.error;
    });
  }

  function listen(name, handler) {
    const key = String(name);
    let set = listeners.get(key);
    if (!set) {
      set = new Set();
      listeners.set(key, set);
    }
    const entry = { handler };
    set.add(entry);
    return () => {
      set.delete(entry);
    };
  }

  // Called by the shell, on the page's thread, once per event in emission order.
  function deliver(name, payload) {
    const set = listeners.get(name);
    if (!set) return;
    for (const entry of Array.from(set)) {
      try {
        entry.handler({ event: name, payload });
      } catch (error) {
        console.error(error);
      }
    }
  }

  Object.defineProperty(window, "__velmora", {
    value: Object.freeze({ invoke, listen, __deliver: deliver }),
    writable: false,
    configurable: false,
  });
})();
