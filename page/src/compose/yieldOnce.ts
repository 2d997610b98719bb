// One turn of the event loop, so that a busy state paints before the request starts.
export function yieldOnce(): Promise<void> {
  return new Promise((resolve) => setTimeout(resolve, 0));
}
