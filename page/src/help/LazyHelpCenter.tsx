// The help view loads its code when it is first opened: it is not on the mail view's first paint.
import { lazy, Suspense } from 'react';
import { Spinner } from '../ui/Icon';
import type { HelpCenterProps } from './HelpCenter';

const HelpCenter = lazy(() => import('./HelpCenter').then((m) => ({ default: m.HelpCenter })));

export function LazyHelpCenter(props: HelpCenterProps) {
  return (
    <Suspense
      fallback={
        <div className="help-center help-center--loading">
          <Spinner size="md" />
        </div>
      }
    >
      <HelpCenter {...props} />
    </Suspense>
  );
}
