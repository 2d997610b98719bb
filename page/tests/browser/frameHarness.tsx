// The harness's frame page (/harness?frame=1): the real MessageFrame, styled as in the app, for a
// message the test hands over with window.__frameHarness.show(message). Loaded only on that
// route, so the other harness pages stay as they were.
import { createRoot } from 'react-dom/client';
import type { ResolvedTheme } from '../../src/core/theme';
import { MessageFrame, type FrameMessage } from '../../src/reading/MessageFrame';
import '../../src/styles/index.css';
import '../../src/reading/reading.css';

export interface FrameHarness {
  show(message: FrameMessage, theme?: ResolvedTheme): void;
}

export function renderFrame(root: HTMLElement): void {
  const view = createRoot(root);
  let shown = 0;
  const harness: FrameHarness = {
    show(message, theme) {
      shown += 1;
      // A new key for every message: a fresh frame (and frame id), as a newly opened message gets.
      view.render(
        <div style={{ display: 'flex', flexDirection: 'column', height: '100vh' }}>
          <MessageFrame key={shown} message={message} {...(theme ? { theme } : {})} />
        </div>,
      );
    },
  };
  Object.assign(window, { __frameHarness: harness });
  document.body.dataset.ready = 'frame';
}
