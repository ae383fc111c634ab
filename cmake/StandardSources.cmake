# The library's sources, by layer.
set(STANDARD_SHARED_SOURCES
  src/system/Byte.cpp
  src/system/DateTime.cpp
  src/system/Exception.cpp
  src/system/Object.cpp
  src/system/String.cpp
  src/system/StringArray.cpp
  src/host/CaseFold.cpp
  src/host/DrivePaths.cpp
  src/host/Environment.cpp
  src/host/EnvironmentWrapper.cpp
  src/host/HostError.cpp
  src/host/KeyPath.cpp
  src/host/WindowsPath.cpp
  src/host/SystemErrors.cpp
  src/host/RegistryHive.cpp
  src/host/RegistryWriterProtocol.cpp
  src/host/NationTable.cpp
  src/host/UserGeo.cpp
  src/win32/RegistryKey.cpp
  src/io/DirectoryInfo.cpp
  src/frame/LoadResourceString.cpp
  src/frame/ResourceModuleHandle.cpp
  src/frame/TemplateFormat.cpp
  src/trouble/EndUserTroubleExpression.cpp
  src/trouble/TroubleTable.cpp
  src/registry/LtdUserSupportRegistryKey.cpp
  src/registry/VistaSupportRegistryKey.cpp
  src/registry/WriterArguments.cpp
  src/utility/AccountQueries.cpp
  src/utility/MachineQueries.cpp
  src/utility/StandardUtility.cpp
  # suite folders
  src/utility/SuiteFolders.cpp
  src/utility/FolderAccess.cpp
  src/utility/FolderRegistry.cpp
  src/utility/RecordingFolders.cpp
  src/utility/SharedFolders.cpp
  src/module/FolderSupport.cpp
  # drive classes, folder preparation and access rights
  src/utility/DriveClasses.cpp
  src/utility/FolderPreparation.cpp
  src/utility/DriveOperations.cpp
  # error-info log
  src/utility/ErrorInfoLog.cpp
  src/utility/ErrorInfoLogName.cpp
  src/utility/RecordErrorInfoImpl.cpp
  src/utility/ErrorInfoRecording.cpp
  # version, identifiers and auxiliary data
  src/utility/AuxiliaryData.cpp
  src/configuration/StandardConfiguration.cpp
  # configuration and nation table
  src/configuration/NationToCountryCode.cpp
  src/translator/StandardExpressionTranslator2.cpp
  # dates, times, durations, sizes and rates
  src/translator/DatePictures.cpp
  src/translator/TranslatorSupport.cpp
  src/translator/DateTexts.cpp
  src/translator/QuantityTexts.cpp
  # channel, application and code texts, tables, station text
  src/translator/LabelTable.cpp
  src/translator/StationTextFormat.cpp
  src/translator/ChannelTexts.cpp
  src/translator/CodeTables.cpp
  src/translator/StationText.cpp
  src/platform/ReentrantDetection.cpp
  src/platform/VersionCache.cpp
  src/platform/VistaUtility.cpp
  src/module/Factories.cpp
  src/module/ModuleEntry.cpp
  src/module/SourceFileRegistrars.cpp
  src/module/CommandSupport.cpp
)

# The host's Linux backend (and the base library's use of ICU).
set(STANDARD_LINUX_SOURCES
  src/system/UnicodeIcu.cpp
  src/host/linux/Accounts.cpp
  src/host/linux/Components.cpp
  src/host/linux/ContainedPath.cpp
  src/host/linux/FrameSocket.cpp
  src/host/linux/HiveCache.cpp
  src/host/linux/HiveSnapshot.cpp
  src/host/linux/LinuxAccounts.cpp
  src/host/linux/NameService.cpp
  src/host/linux/LinuxEnvironment.cpp
  src/host/linux/LinuxFiles.cpp
  src/host/linux/LocaleData.cpp
  src/host/linux/LocaleName.cpp
  src/host/linux/WindowsPictureConversion.cpp
  src/host/linux/WindowsPictureFormat.cpp
  src/host/linux/LinuxLocaleService.cpp
  src/host/linux/HostVolumes.cpp
  src/host/linux/LinuxDriveService.cpp
  src/host/linux/LinuxSecurityService.cpp
  src/host/linux/LinuxFileAttributes.cpp
  src/host/linux/LinuxGuid.cpp
  src/host/linux/LinuxSyncService.cpp
  src/host/linux/LinuxHives.cpp
  src/host/linux/MachineConfigCache.cpp
  src/host/linux/HiveFiles.cpp
  src/host/linux/HiveStorageVfs.cpp
  src/host/linux/Logind.cpp
  src/host/linux/MachineConfig.cpp
  src/host/linux/ModulePath.cpp
  src/host/linux/Prefix.cpp
  src/host/linux/TrustedPath.cpp
  src/host/linux/UserDataHome.cpp
  src/host/linux/RegistryWriterClient.cpp
  src/host/linux/ResourceModule.cpp
  src/host/linux/SqliteDatabase.cpp
  src/host/linux/SqliteHive.cpp
  src/host/linux/SystemInfo.cpp
  src/host/linux/Thread.cpp
  src/host/linux/Token.cpp
  src/host/linux/User32.cpp
)

# The host's Windows backend.
set(STANDARD_WINDOWS_SOURCES
  src/system/UnicodeTables.cpp
  src/host/windows/WideText.cpp
  src/host/windows/Win32Error.cpp
  src/host/windows/WineHost.cpp
  src/host/windows/VistaKernelCalls.cpp
  src/host/windows/WindowsEnvironment.cpp
  src/host/windows/WindowsFiles.cpp
  src/host/windows/SharingSecurity.cpp
  src/host/windows/MachineConfig.cpp
  src/host/windows/WindowsRegistryHive.cpp
  src/host/windows/ResourceModule.cpp
  # national-language support
  src/host/windows/WindowsLocaleService.cpp
  # drives and access rights
  src/host/windows/OpenedOnDrive.cpp
  src/host/windows/WindowsDriveService.cpp
  src/host/windows/WindowsSecurityService.cpp
  # named objects shared between processes
  src/host/windows/WindowsSyncService.cpp
  # token, accounts, machine facts, entry points, components
  src/host/windows/Token.cpp
  src/host/windows/Accounts.cpp
  src/host/windows/WindowsAccounts.cpp
  src/host/windows/SystemInfo.cpp
  src/host/windows/TokenUser.cpp
  src/host/windows/User32.cpp
  src/host/windows/Components.cpp
  src/host/windows/ComComponents.cpp
  src/host/windows/Thread.cpp
  src/host/windows/ModulePath.cpp
  src/host/windows/RegistryWriterClient.cpp
  # the registry writer's COM client
  src/host/windows/RegistryWriterResult.cpp
  src/host/windows/ComVariant.cpp
  src/host/windows/ComRegistryWriter.cpp
  src/host/windows/WriterCarrier.cpp
)

set(STANDARD_SOURCES ${STANDARD_SHARED_SOURCES} ${STANDARD_LINUX_SOURCES})
