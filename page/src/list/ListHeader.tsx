// The list's heading: the folder's name and message count, the theme switch and refresh. Its top
// row moves the window when dragged, as the title bar would.
import type { Folder } from '../../../types/dedi';
import { DRAG_REGION_ATTRIBUTE } from '../chrome/DesktopChrome';
import { translate, useLocale } from '../core/locale';
import { toggleTheme, useResolvedTheme } from '../core/theme';
import { folderDisplayName } from '../core/folders';
import { Icon } from '../ui/Icon';

export interface ListHeaderProps {
  folderName: string | Folder;
  total: number;
  refreshing: boolean;
  isDraftsFolder: boolean;
  onRefresh: () => void;
}

// The count is grouped the way the system writes numbers, not by the application's language.
export function formatMessageCount(total: number): string {
  const count = Number.isFinite(total) ? total : 0;
  return `${new Intl.NumberFormat().format(count)} ${count === 1 ? translate('message') : translate('messages')}`;
}

export function ListHeader({ folderName, total, refreshing, isDraftsFolder, onRefresh }: ListHeaderProps) {
  useLocale();
  const theme = useResolvedTheme();
  const themeLabel = theme === 'dark' ? translate('Switch to light mode') : translate('Switch to dark mode');
  const title = folderDisplayName(folderName);
  const drag = { [DRAG_REGION_ATTRIBUTE]: 'deep' };

  return (
    <header className={`list-header${isDraftsFolder ? ' list-header--drafts' : ''}`}>
      <div className="list-header__top" {...drag}>
        <div className="list-header__titles">
          <h1 className="list-header__title" title={title}>
            {title}
          </h1>
          <p className="list-header__count">{formatMessageCount(total)}</p>
        </div>
        <div className="list-header__actions">
          <button
            type="button"
            className="list-icon-btn"
            aria-label={themeLabel}
            data-tooltip={themeLabel}
            onClick={() => toggleTheme()}
          >
            <Icon name={theme === 'dark' ? 'sun' : 'moon'} />
          </button>
          <button
            type="button"
            className={`list-icon-btn${refreshing ? ' is-refreshing' : ''}`}
            aria-label={translate('Refresh')}
            data-tooltip={translate('Refresh')}
            aria-busy={refreshing || undefined}
            onClick={() => {
              if (!refreshing) onRefresh();
            }}
          >
            <Icon name="arrow-path" className={refreshing ? 'is-spinning' : undefined} />
          </button>
        </div>
      </div>
    </header>
  );
}
