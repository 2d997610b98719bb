// The settings screen loads its code when it is first opened: it is not on the mail view's first
// paint.
import { lazy, Suspense } from 'react';
import { Spinner } from '../ui/Icon';
import type { SettingsPaneProps } from './SettingsPane';

const SettingsPane = lazy(() => import('./SettingsPane').then((m) => ({ default: m.SettingsPane })));

export function LazySettingsPane(props: SettingsPaneProps) {
  return (
    <Suspense
      fallback={
        <div className="settings settings--loading">
          <Spinner size="md" />
        </div>
      }
    >
      <SettingsPane {...props} />
    </Suspense>
  );
}
