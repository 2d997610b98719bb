// The reading pane loads its code (the sanitiser, the frame, printing) once the first screen is
// up: the empty pane of a start is drawn here without it, and the rest is fetched when the page
// is idle, so the first message opened rarely waits for it.
import { lazy, Suspense } from 'react';
import { useLocale } from '../core/locale';
import { Spinner } from '../ui/Icon';
import type { ReadingPaneProps } from './ReadingPane';
import { EmptyReadingPane } from './ReadingState';

let loading: Promise<typeof import('./ReadingPane')> | null = null;
const load = () => (loading ??= import('./ReadingPane'));

const ReadingPane = lazy(() => load().then((m) => ({ default: m.ReadingPane })));

// Starts fetching the pane's code when the page is next idle.
export function prefetchReadingPane(): void {
  const run = () => void load().catch(() => (loading = null));
  if (typeof window.requestIdleCallback === 'function') window.requestIdleCallback(run, { timeout: 2000 });
  else window.setTimeout(run, 0);
}

export function LazyReadingPane(props: ReadingPaneProps) {
  useLocale();
  if (props.message === null && !props.loading) {
    return <EmptyReadingPane />;
  }
  return (
    <Suspense
      fallback={
        <div className="reading-pane reading-pane--state">
          <div className="reading-loading" aria-busy="true">
            <Spinner size="md" />
          </div>
        </div>
      }
    >
      <ReadingPane {...props} />
    </Suspense>
  );
}
